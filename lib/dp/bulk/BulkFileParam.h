#pragma once

#include <memory>
#include <string>
#include <utility>

#include "vocabulary/contracts/iSignPackerCtor.h"
#include "zkTDC1.h"

namespace dp::bulk_file {

class BulkFileParam;

class iParamAcceptor {
public:
    virtual ~iParamAcceptor() = default;
    virtual void bulk_file(const BulkFileParam& param) = 0;
    virtual void no_bulk_file() = 0;
};

// Whether the chain writes a bulk file, and with what.
class iParam {
public:
    virtual ~iParam() = default;
    virtual void accept(iParamAcceptor& acceptor) const = 0;
};

// The file name, the device's input format (the layout the words are
// written in; it outlives the chain) and the packers of its control signs.
class BulkFileParam final : public iParam {
public:
    BulkFileParam(std::string file_name, const zk_tdc_format* format,
                  std::shared_ptr<vocabulary::iSignPackerCtor> packers)
        : file_name(std::move(file_name)), format(format), packers(std::move(packers)) {}

    void accept(iParamAcceptor& acceptor) const override { acceptor.bulk_file(*this); }

    const std::string file_name;
    const zk_tdc_format* const format;
    const std::shared_ptr<vocabulary::iSignPackerCtor> packers;
};

class NoBulkFile final : public iParam {
public:
    void accept(iParamAcceptor& acceptor) const override { acceptor.no_bulk_file(); }
};

} // namespace dp::bulk_file
