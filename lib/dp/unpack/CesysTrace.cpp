/*
 * Opens, fills and closes a size-limited text trace through one stdio buffer that the object owns.
 * A null file handle turns every later line into a no-op.
 */
#include "dp/unpack/CesysTrace.h"

#include "core/Log1.h"
#include "core/SingleWriterFile.h"

namespace dp {

namespace {

// Room for tens of thousands of lines between writes to the file.
constexpr size_t kBufferSize = size_t{1} << 20;

} // namespace

CesysTrace::CesysTrace(const char* path, size_t limit) {
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path, "w"));
    if (!file) {
        log1().log_ee("cannot open the trace file \"%s\"; the trace is skipped\n", path);
        return;
    }
    buffer_ = std::make_unique<char[]>(kBufferSize);
    // setvbuf has to come before any other operation on the stream.
    std::setvbuf(file.get(), buffer_.get(), _IOFBF, kBufferSize);
    file_ = std::move(file);
    room_ = limit;
    line("started\n");
}

CesysTrace::~CesysTrace() { line("finish\n"); }

void CesysTrace::write(const char* text, size_t size) { write_single_writer(file_.get(), text, size); }

void CesysTrace::stop() {
    // Bypasses the room check in put, so this line may take the file past the limit.
    write(kStoppedLine, sizeof kStoppedLine - 1);
    file_.reset();
    buffer_.reset();
}

} // namespace dp
