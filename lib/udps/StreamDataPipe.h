#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/pipes/BytesPipe.h"
#include "udps/StreamFormatParams.h"
#include "zkTDC1.h"

namespace device {
class iControlRunningIdle;
} // namespace device

namespace udps {

class BufferPipeList;

// The event buffer of the old single-device interface, as the facade holds
// it: the library allocates it, the device's processing fills it with the
// event words and marks of each measurement.
class iAllocateBufferDeprecated {
public:
    virtual ~iAllocateBufferDeprecated() = default;
    // Words written since the current measurement began, marks and
    // statistics words included.
    virtual uint64_t events_count() = 0;
    // Copies the last statistics block kept (all zero before the first);
    // a null record is skipped. Returns 0.
    virtual int get_statistics(statistics_t* statistics) = 0;
    // The pipe's id in the pipe list.
    virtual int pipe_id() = 0;
    // Valid until the pipe is destroyed.
    virtual void* buffer_address() = 0;
};

// Opens the event-stream pipe behind the raw event pipe: every event, tick
// and mark the list delivers goes as a word of the described format into
// `bytes` (what does not fit there is dropped). Returns the pipe id.
int32_t open_tdc_events_pipe(BufferPipeList& list, const StreamFormatParams<uint32_t>& format,
                             std::shared_ptr<IBytesConsumer> bytes);
int32_t open_tdc_events_pipe(BufferPipeList& list, const StreamFormatParams<uint64_t>& format,
                             std::shared_ptr<IBytesConsumer> bytes);

// Opens the old interface's buffer pipe: a buffer of `size` bytes filled
// from the start at every measurement start. When an event, tick or mark
// finds no room it is dropped and the measurement is stopped through
// `stopper` as "buffer full", once per measurement. The pipe keeps room for
// the statistics block when the format puts one into the flow; a size not
// above that room: error::SmallBuffer.
std::shared_ptr<iAllocateBufferDeprecated> open_stream_pipe_deprecated(BufferPipeList& list,
                                                                       const StreamFormatParams<uint32_t>& format,
                                                                       device::iControlRunningIdle& stopper,
                                                                       size_t size);
std::shared_ptr<iAllocateBufferDeprecated> open_stream_pipe_deprecated(BufferPipeList& list,
                                                                       const StreamFormatParams<uint64_t>& format,
                                                                       device::iControlRunningIdle& stopper,
                                                                       size_t size);

} // namespace udps
