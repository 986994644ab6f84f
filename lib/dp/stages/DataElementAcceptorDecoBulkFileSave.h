/*
 * Copies a chain's traffic into a file on its way through: an overridden event first packs its
 * words into file_, then calls the same operation of Base. Signs and plain values go through
 * write(), which picks a packer from signs_ by its Sign index, while position events and hits use
 * dld_ and tdc_, made for the device's format. The constructor makes the packers once and later
 * calls only look them up. The order of Sign and the order of calls in take_packers() must agree,
 * because nothing but position links them.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/bulk/DataElementPacker.h"
#include "dp/bulk/PackedOutputToFile.h"
#include "dp/chain/iDataElementAcceptor.h"
#include "vocabulary/contracts/iSignPackerCtor.h"
#include "zkTDC1.h"

namespace dp::one {

// Writes every element and control event that reaches it to the bulk file,
// as the words of the device's own stream, before passing it on. The file
// is opened when the stage is built and closed with it.
template <class Base>
class DataElementAcceptorDecoBulkFileSave : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        std::string file_name;
        // The device's input format; read only while the stage is built.
        const zk_tdc_format* format = nullptr;
        // Must be set, as must format: the constructor dereferences both. The stage takes the
        // packers out of the factory and keeps no pointer to the factory itself.
        std::shared_ptr<vocabulary::iSignPackerCtor> packers;
    };

    // error::NoSimFile when the file cannot be opened, error::NotImplemented
    // for a word width other than 32 or 64 bits.
    explicit DataElementAcceptorDecoBulkFileSave(InitParam p)
        : Base(std::move(p.next)),
          file_(p.file_name),
          dld_(dp::make_dld_packer(*p.format)),
          tdc_(dp::make_tdc_packer(*p.format)),
          signs_(take_packers(*p.packers)) {}

    void start_measure() override {
        write(kStartMeasure);
        Base::start_measure();
    }
    // Only the sign reaches the file; the values go on to Base alone.
    void end_of_measure(const dp::EndOfMeasureValues& values) override {
        write(kEndOfMeasure);
        Base::end_of_measure(values);
    }
    void stat_begin() override {
        write(kStatBegin);
        Base::stat_begin();
    }
    void ram_begin() override {
        write(kRamBegin);
        Base::ram_begin();
    }
    void millisecond_tick() override {
        write(kMillisecondTick);
        Base::millisecond_tick();
    }
    void master_reset() override {
        write(kMasterReset);
        Base::master_reset();
    }
    void sign_counter_falling_edge() override {
        write(kSignCounterFallingEdge);
        Base::sign_counter_falling_edge();
    }
    void sign_counter_rising_edge() override {
        write(kSignCounterRisingEdge);
        Base::sign_counter_rising_edge();
    }
    void subdevice_number_follows() override {
        write(kSubdeviceFollow);
        Base::subdevice_number_follows();
    }
    // The number is a word of its own. The sign announcing it is written by
    // subdevice_number_follows(), so the file keeps the order in which the two calls arrive.
    void set_subdevice(uint32_t number) override {
        write(kSubdeviceNumber, number);
        Base::set_subdevice(number);
    }
    void put_stat_value(const dp::StatValue& value) override {
        write(kStatValue, value.value);
        Base::put_stat_value(value);
    }
    // Only the word is stored; the element's index goes on to Base but not into the file.
    void accept_ram_data(const dp::RamDataElement& element) override {
        write(kRamValue, element.word);
        Base::accept_ram_data(element);
    }
    // Only the weight is stored; sum, dif1 and dif2 are not written.
    void accept_weighted(const dp::WeightedDataElement& element) override {
        write(kWeightedValue, element.weight);
        Base::accept_weighted(element);
    }
    // A value of 7 makes two pack calls: kPixelBeginMsb with 0, then kMarkByte with 7.
    void pixel_begin_with_msb(uint8_t value) override {
        write_mark(kPixelBeginMsb, value);
        Base::pixel_begin_with_msb(value);
    }
    void pixel_begin_with_lsb(uint8_t value) override {
        write_mark(kPixelBeginLsb, value);
        Base::pixel_begin_with_lsb(value);
    }
    void line_end_with_msb(uint8_t value) override {
        write_mark(kLineEndMsb, value);
        Base::line_end_with_msb(value);
    }
    void line_end_with_lsb(uint8_t value) override {
        write_mark(kLineEndLsb, value);
        Base::line_end_with_lsb(value);
    }
    void pixel_timer_overflow() override {
        write(kPixelTimerOverflow);
        Base::pixel_timer_overflow();
    }
    // The packer behind this sign is the factory's ram_begin_2(), a separate entry from the
    // ram_begin() one that kRamBegin uses.
    void flim_mark() override {
        write(kFlimMark);
        Base::flim_mark();
    }
    void flim_pixel_group() override {
        write(kFlimPixelGroup);
        Base::flim_pixel_group();
    }
    void accept_dld(const dp::DldDataElement& element) override {
        dld_->pack(element, file_);
        Base::accept_dld(element);
    }
    void accept_tdc(const dp::TdcDataElement& element) override {
        tdc_->pack(element, file_);
        Base::accept_tdc(element);
    }
    // Each of the four is written and passed on through this stage's own
    // single-element operation.
    void accept_dld4(const dp::DldDataElement (&elements)[4]) override {
        // accept_dld() already hands each element on, so calling Base::accept_dld4() as well would
        // deliver the four twice.
        for (const dp::DldDataElement& element : elements) accept_dld(element);
    }
    void accept_tdc4(const dp::TdcDataElement (&elements)[4]) override {
        for (const dp::TdcDataElement& element : elements) accept_tdc(element);
    }

    std::string describe() const override { return "[bulk save] -> " + Base::next().describe(); }

private:
    // The packers, in the order the factory makes them.
    enum Sign : size_t {
        // Counts from 0 and serves as the index into Packers: kStatValue is 10, so f.stat_value()
        // has to be the eleventh call in take_packers().
        kStartMeasure,
        kEndOfMeasure,
        kStatBegin,
        kRamBegin,
        kMillisecondTick,
        kMasterReset,
        kSignCounterFallingEdge,
        kSignCounterRisingEdge,
        kSubdeviceFollow,
        kSubdeviceNumber,
        kStatValue,
        kRamValue,
        kWeightedValue,
        // Written only by write_mark(), directly after one of the four scan signs.
        kMarkByte,
        kPixelBeginMsb,
        kPixelBeginLsb,
        kLineEndMsb,
        kLineEndLsb,
        kPixelTimerOverflow,
        kFlimMark,
        kFlimPixelGroup,
        // Gives Packers its size, 21 here, so it has to stay last.
        kSignCount
    };
    using Packers = std::array<vocabulary::iSignPackerCtor::Packer, kSignCount>;

    // The list fills the array by position. A sign inserted in the enum needs its call at the same
    // place here, or each later sign would be written with its neighbour's packer.
    static Packers take_packers(const vocabulary::iSignPackerCtor& f) {
        return {f.start_measure(),
                f.end_of_measure(),
                f.stat_begin(),
                f.ram_begin(),
                f.millisecond_tick(),
                f.master_reset(),
                f.sign_counter_falling_edge(),
                f.sign_counter_rising_edge(),
                f.subdevice_follow(),
                f.subdevice_number(),
                f.stat_value(),
                f.ram_value(),
                f.weighted_value(),
                f.mark_byte(),
                f.pixel_begin_msb(),
                f.pixel_begin_lsb(),
                f.line_end_msb(),
                f.line_end_lsb(),
                f.pixel_timer_overflow(),
                f.ram_begin_2(),
                f.pixel_begin_lsb_2()};
    }

    // Signs that carry no number are packed with the default value of 0.
    void write(Sign sign, uint32_t value = 0) { signs_[sign]->pack(file_, value); }
    // A scan mark: its sign, then the byte it carries.
    void write_mark(Sign sign, uint8_t value) {
        write(sign);
        write(kMarkByte, value);
    }

    // Declared first, so it is opened before any packer is made and destroyed after all of them; a
    // file that cannot be opened ends construction before the packers are asked for.
    dp::PackedOutputToFile file_;
    std::unique_ptr<dp::iDldDataElementPacker> dld_;
    std::unique_ptr<dp::iTdcDataElementPacker> tdc_;
    Packers signs_;
};

} // namespace dp::one
