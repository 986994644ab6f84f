#pragma once

#include <cstddef>

#include "dp/chain/DataElements.h"

// Helpers for the run forms of the chain's stages.
namespace dp {

// Elements a stage hands on per call when it passes on a run: a buffer on
// the stack, so that a run of any length costs no allocation.
constexpr size_t kElementRunLength = 64;

// Passes a run on with every element changed by `change(element, changed)`
// into a `Changed` (of the same kind or another), in pieces of at most
// kElementRunLength elements, each handed to `send(changed, count)`. The
// change writes its result in place: a result returned and then copied
// would be read back in wider pieces than it was written (see fieldwise).
template <class Changed, class Element, class Change, class Send>
void send_changed_run(const Element* elements, size_t count, Change change, Send send) {
    Changed changed[kElementRunLength];
    while (count != 0) {
        const size_t n = count < kElementRunLength ? count : kElementRunLength;
        for (size_t k = 0; k < n; ++k) change(elements[k], changed[k]);
        send(changed, n);
        elements += n;
        count -= n;
    }
}

// Gathers the elements a stage makes while it works through a run, and
// hands them on as runs: when the buffer is full, and when `send_all` is
// called (at the end of the stage's run, and before anything else goes to
// the next stage). An element is made in place: in `slot()`, and counted
// by `keep()`.
template <class Element, class Send>
class ElementRunOut {
public:
    explicit ElementRunOut(Send send) : send_(send) {}

    Element& slot() { return buffer_[count_]; }

    void keep() {
        if (++count_ == kElementRunLength) send_all();
    }

    // Room for `room()` more elements from `slot()` on, of which the caller
    // made `count`.
    size_t room() const { return kElementRunLength - count_; }
    void keep(size_t count) {
        count_ += count;
        if (count_ == kElementRunLength) send_all();
    }

    void send_all() {
        if (count_ != 0) send_(static_cast<Element*>(buffer_), count_);
        count_ = 0;
    }

private:
    Send send_;
    size_t count_ = 0;
    Element buffer_[kElementRunLength];
};

// The base of the stages that change every position event on its own, in
// place, through `Stage::change(element)`: one element at a time on a copy,
// a run where it lies (the run is the chain's for the call). `Base` is the
// stage's own base, whose constructor takes the next stage.
template <class Stage, class Base>
class ChangesEachDld : public Base {
public:
    using Base::Base;

    void accept_dld(const DldDataElement& element) override {
        DldDataElement changed = fieldwise(element);
        static_cast<const Stage&>(*this).change(changed);
        this->next().accept_dld(changed);
    }

    void accept_dld_run(DldDataElement* elements, size_t count) override {
        const Stage& stage = static_cast<const Stage&>(*this);
        for (size_t k = 0; k < count; ++k) stage.change(elements[k]);
        this->next().accept_dld_run(elements, count);
    }
};

} // namespace dp
