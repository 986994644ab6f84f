#pragma once

#include <cstdint>
#include <type_traits>

#include "vocabulary/contracts/iPackedOutput.h"

namespace vocabulary {

// Writes one stream word for a control sign or a value that follows one.
class iControlSignPacker {
public:
    virtual ~iControlSignPacker() = default;
    virtual void pack(iPackedOutput& output, std::uint32_t value) const = 0;
};

namespace detail {

template <typename Word>
constexpr bool is_stream_word_v = std::is_same_v<Word, std::uint32_t> || std::is_same_v<Word, std::uint64_t>;

template <typename Word>
void write_word(iPackedOutput& output, Word word) {
    if constexpr (std::is_same_v<Word, std::uint32_t>) {
        output.write32(word);
    } else {
        output.write64(word);
    }
}

} // namespace detail

// The stream word of control sign `code` (0-15): all bits set but the low
// four, which carry the code.
template <typename Word>
constexpr Word control_sign_word(unsigned code) {
    static_assert(detail::is_stream_word_v<Word>, "stream words are unsigned 32 or 64 bits");
    return static_cast<Word>(static_cast<Word>(~Word{0xF}) | static_cast<Word>(code & 0xFu));
}

// Writes its fixed word; the value is ignored.
template <typename Word>
class ControlSignPacker final : public iControlSignPacker {
    static_assert(detail::is_stream_word_v<Word>, "stream words are unsigned 32 or 64 bits");

public:
    explicit ControlSignPacker(Word word) : word_(word) {}

    void pack(iPackedOutput& output, std::uint32_t) const override { detail::write_word(output, word_); }

    Word word() const { return word_; }

private:
    Word word_;
};

// Writes the value or-ed with its constant. The value is unsigned, so a
// 64-bit word gets zeros in its high half from it, never a sign extension.
template <typename Word>
class ValuePackerWithOred final : public iControlSignPacker {
    static_assert(detail::is_stream_word_v<Word>, "stream words are unsigned 32 or 64 bits");

public:
    explicit ValuePackerWithOred(Word constant) : constant_(constant) {}

    void pack(iPackedOutput& output, std::uint32_t value) const override {
        detail::write_word(output, static_cast<Word>(static_cast<Word>(value) | constant_));
    }

    Word constant() const { return constant_; }

private:
    Word constant_;
};

} // namespace vocabulary
