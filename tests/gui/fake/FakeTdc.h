#pragma once
// Control side of the fake acquisition library that the GUI unit tests link
// in place of the real one: scripted results, synthetic pipe data, completion
// callbacks on request and a log of every call.

#include <cstdint>
#include <string>
#include <vector>

namespace fake_tdc {

struct Call {
    std::string name;
    std::vector<int64_t> args;         // the call's integer arguments
    std::vector<unsigned char> record; // parameter record as passed
    std::vector<unsigned char> source; // image-source block of type 11
};

// Forgets every device, pipe, script and logged call.
void reset();

// The next calls of `name` return these results in turn, then the default
// (init: the next free handle; other calls: 0).
void script(const std::string& name, std::vector<int> results);

std::vector<Call> calls();
std::vector<std::string> call_names();

// The completion callback of the device is called with reason on the
// device's callback thread (queued; the device's deinit delivers what is
// pending before it joins that thread).
void complete(int handle, int reason);
// Makes every deinit deliver a completion of this reason first.
void complete_on_deinit(int reason);
// Calls the used-memory callbacks of the device from a library thread and
// waits until they have returned.
void used_mem(int handle, unsigned value);

// While closed, inits wait at the gate; open_gate lets them through.
void close_gate();
void open_gate();
// Waits until this many inits wait at the closed gate.
void wait_at_gate(int count);

void set_cam_properties(int result, int blob, int blob_srm, int third);
void set_cam_roi(int result, int xmin, int xmax, int ymin, int ymax);

// Pixel value of a synthetic image at (x, y) of the n-th fill (from 1).
uint64_t image_value(int x, int y, int fill);
// Queues a copy of bytes on the device's open pipe of this type, to be
// handed out by a later read (empty bytes: a null buffer); false when the
// device has no such pipe open.
bool queue_buffer(int handle, int pipe_type, std::vector<unsigned char> bytes);
// Waits until every queued buffer of the device's pipes has been read;
// false on time-out.
bool wait_pipes_drained(int handle, int timeout_ms);
// Every zk_pipe_read2 takes this long before it looks at its pipe, as a
// reader behind a slow file would (0, the default, for none).
void set_pipe_read_delay(int ms);
// Ids of the device's open pipes of this type.
std::vector<int> open_pipes(int handle, int pipe_type);
// Number of devices open.
int open_devices();

} // namespace fake_tdc
