#pragma once

#include <cstdint>
#include <memory>

#include "dp/signs/iControlSignAcceptor.h"
#include "dp/unpack/iDataSignAcceptor.h"
#include "dp/unpack/iUnpacker.h"
#include "zkTDC1.h"

// The set-up of the stream unpacker of data processing one: the data-sign
// acceptor for the device's input format, and the unpacker over it.
namespace dp {

class iDataElementAcceptor;

// SD types of the capability model.
constexpr int kSdTypePrima = 0;
constexpr int kSdTypeSecunda = 1;

struct DataSignSetup {
    zk_tdc_format input; // the device's input format
    int device_type;     // kDevType* code
    int sd_type;         // kSdTypePrima or kSdTypeSecunda; others are refused
    int sd_format;       // DLD:SD_Format
};

// The acceptor for words of W bits (uint32_t or uint64_t): RD words when the
// input format has time data, else SD words. Set-ups that this processing
// cannot serve (SD words of a FLIM device, an unknown SD type) are logged and
// refused with dp::InitError; an SD format outside 0 to 3, and Secunda words
// in a 64-bit stream, with error::NotImplemented.
template <class W>
std::unique_ptr<iDataSignAcceptor<W>> make_data_sign_acceptor(const DataSignSetup& setup);

// The unpacker for `data`'s words. It owns none of the three; they must
// outlive it. dp::InitError when a table entry is empty.
template <class W>
std::unique_ptr<iUnpacker> make_unpacker(iDataElementAcceptor& chain, const ControlSignTable& table,
                                         iDataSignAcceptor<W>& data);

} // namespace dp
