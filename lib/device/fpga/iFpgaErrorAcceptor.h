#pragma once

namespace device {

// Receives the failure of the FPGA reader thread: a failed device read (its
// negative result) or the code of an error raised on the reader thread. Called
// once, on the reader thread, right before that thread ends; the reader touches
// neither its byte pipe nor the CFPGA afterwards, so the acceptor may remove
// the pipe.
class iFpgaErrorAcceptor {
public:
    virtual ~iFpgaErrorAcceptor() = default;
    virtual int fpga_error(int code) = 0;
};

} // namespace device
