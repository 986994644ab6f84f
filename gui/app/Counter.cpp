#include "app/Counter.h"

void Counter::inc() {
    ++max_;
    ++counter_;
}

void Counter::reset() { max_ = counter_ = 0; }

void Counter::rearm() { counter_ = max_; }

void Counter::dec_max() {
    --max_;
    count_down();
}

void Counter::dec_counter() { count_down(); }

void Counter::count_down() {
    // Only the step from 1 to 0 ends a cycle; reports beyond it are ignored.
    if (--counter_ == 0) emit zero();
}
