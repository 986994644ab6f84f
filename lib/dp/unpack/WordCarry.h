#pragma once

#include <cstddef>
#include <vector>

namespace dp {

class iUnpacker;

// The read buffer of the data-processing thread. A read lands after the
// bytes held over from the last one; the unpacker takes the whole words and
// the incomplete word left over moves to the front for the next read, so
// words arrive whole however the byte pipe cuts the stream.
//
//   n = producer.read(carry.space(), carry.space_size(), ...);
//   if (n > 0) carry.commit(n, unpacker);
class WordCarry {
public:
    // Room for `capacity` bytes, at least one 64-bit word.
    explicit WordCarry(size_t capacity);

    unsigned char* space() { return buffer_.data() + held_; }
    size_t space_size() const { return buffer_.size() - held_; }
    // Bytes of an incomplete word waiting for the rest.
    size_t held() const { return held_; }

    // `count` bytes were written at space() (more than space_size() is taken
    // as space_size()); hands everything held to the unpacker and keeps what
    // it does not consume.
    void commit(size_t count, iUnpacker& unpacker);
    // Forgets what is held: the stream it belonged to goes on elsewhere.
    void drop() { held_ = 0; }

private:
    std::vector<unsigned char> buffer_;
    size_t held_ = 0;
};

} // namespace dp
