/*
 * Ends the processing chain by turning its elements into event records for the output and by
 * keeping the running measurement's event count and statistics block. Starting a measurement
 * clears both, events and statistic values then add to them, and the end completes the block,
 * sends it and clears both again. Image operations and ticks pass straight through to the output
 * and leave this state alone.
 */
#include "dp/chain/DataElementAcceptor.h"

#include "dp/chain/ElementRuns.h"
#include "dp/chain/StatisticsLayout.h"
#include "udps/EventRecords.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/contracts/EOMAcceptor.h"

namespace dp {

namespace {

// The chain sink fills the first slot of the block.
constexpr size_t kSinkSlot = 0;

// The time of a DLD event reaches the pipes as a signed 32-bit value: the
// stages before may have shifted it below zero within 32 bits.
int64_t dld_sum(uint64_t sum) { return static_cast<int32_t>(static_cast<uint32_t>(sum)); }

} // namespace

// Both objects are kept by address and must outlive the acceptor.
DataElementAcceptor::DataElementAcceptor(udps::iProcessorDataOutput& output, vocabulary::EOMAcceptor& eom)
    : output_(&output), eom_(&eom) {}

void DataElementAcceptor::flim_line_end() { output_->flim_line_end(); }

void DataElementAcceptor::scale_pixel(const PixelFactor& pixel) {
    output_->scale_pixel(pixel.x, pixel.y, pixel.factor);
}

void DataElementAcceptor::set_pixel(const PixelValue& pixel) { output_->set_pixel(pixel.x, pixel.y, pixel.value); }

void DataElementAcceptor::flim_pixel_group() { output_->flim_pixel_group(); }

// Weighted events do not raise event_count_, so the count sent with the statistics covers only
// plain DLD and TDC events.
void DataElementAcceptor::accept_weighted(const WeightedDataElement& element) {
    udps::WeightedEventRecord record{};
    record.subdevice = subdevice_;
    record.dif1 = element.dif1;
    record.dif2 = element.dif2;
    record.sum = static_cast<int64_t>(element.sum);
    record.weight = element.weight;
    output_->put_weighted_event(record);
}

void DataElementAcceptor::connection_lost() { output_->connection_lost(); }

// The value waits in the block until end_of_measure sends it; one stored before start_measure is
// lost, because the block is cleared there.
void DataElementAcceptor::put_stat_value(const StatValue& value) {
    store_statistics_value(statistics_, kSinkSlot, value.index, value.value);
}

void DataElementAcceptor::accept_dld4(const DldDataElement (&elements)[4]) {
    for (const DldDataElement& element : elements) accept_dld(element);
}

void DataElementAcceptor::accept_tdc4(const TdcDataElement (&elements)[4]) {
    for (const TdcDataElement& element : elements) accept_tdc(element);
}

// The record is reset first, so a reused one carries nothing over from an earlier event. The sum
// keeps its low 32 bits read as signed: 0xFFFFFFFF becomes -1, and 0x100000005 becomes 5.
void DataElementAcceptor::fill(const DldDataElement& element, udps::DldEventRecord& record) const {
    record = udps::DldEventRecord{};
    record.subdevice = subdevice_;
    record.channel = element.channel;
    record.start_counter = element.start_counter;
    record.time_tag = element.time_tag;
    record.dif1 = element.dif1;
    record.dif2 = element.dif2;
    record.sum = dld_sum(element.sum);
    record.master_rst_counter = master_reset_counter_;
}

// Unlike a DLD sum, the time data goes into the record without being folded to a signed 32-bit
// value.
void DataElementAcceptor::fill(const TdcDataElement& element, udps::TdcEventRecord& record) const {
    record = udps::TdcEventRecord{};
    record.subdevice = subdevice_;
    record.channel = element.channel;
    record.start_counter = element.start_counter;
    record.time_tag = element.time_tag;
    record.time_data = element.time_data;
    record.master_rst_counter = master_reset_counter_;
}

void DataElementAcceptor::accept_dld(const DldDataElement& element) {
    ++event_count_;
    udps::DldEventRecord record;
    fill(element, record);
    output_->put_dld_event(record);
}

void DataElementAcceptor::accept_tdc(const TdcDataElement& element) {
    ++event_count_;
    udps::TdcEventRecord record;
    fill(element, record);
    output_->put_tdc_event(record);
}

// The whole run is counted at once, and an empty run adds nothing. Records are made by the same
// fill as in accept_dld, so an event looks the same whether it arrives alone or in a run; only the
// hand-over differs, with n records per call.
void DataElementAcceptor::accept_dld_run(DldDataElement* elements, size_t count) {
    event_count_ += static_cast<uint32_t>(count);
    send_changed_run<udps::DldEventRecord>(
        elements, count,
        [this](const DldDataElement& element, udps::DldEventRecord& record) { fill(element, record); },
        [this](const udps::DldEventRecord* records, size_t n) { output_->put_dld_events(records, n); });
}

// Works as accept_dld_run does, with TDC records; the count is raised here because the run does
// not pass through accept_tdc.
void DataElementAcceptor::accept_tdc_run(TdcDataElement* elements, size_t count) {
    event_count_ += static_cast<uint32_t>(count);
    send_changed_run<udps::TdcEventRecord>(
        elements, count,
        [this](const TdcDataElement& element, udps::TdcEventRecord& record) { fill(element, record); },
        [this](const udps::TdcEventRecord* records, size_t n) { output_->put_tdc_events(records, n); });
}

void DataElementAcceptor::millisecond_tick() { output_->tick(true); }

// The order matters: the block is completed, sent and cleared before the output is told of the
// end, and eom_ hears last. After 1000 events the block carries 1000 and the next measurement
// counts from 0.
void DataElementAcceptor::end_of_measure(const EndOfMeasureValues& values) {
    // Copies one value per statistics channel, so values must hold at least kStatisticsChannels
    // entries.
    for (size_t channel = 0; channel < kStatisticsChannels; ++channel)
        store_statistics_word(statistics_, statistics_channel_word(kSinkSlot, channel), values.values[channel]);
    store_statistics_word(statistics_, statistics_event_count_word(kSinkSlot), event_count_);
    // The pipes copy the block during the call; the control thread hears of
    // the end only once every pipe has handed over its buffer.
    output_->put_statistics(&statistics_);
    // The next measurement counts from here, also one the stream ends
    // without starting it: a block holds its own measurement's values and
    // events.
    event_count_ = 0;
    statistics_ = statistics_t{};
    output_->end_of_measurement();
    eom_->end_of_measure();
}

// Clearing again here covers a measurement that was started but never ended: its events and
// statistic values would otherwise be added to the new one. The state is fresh before the output
// hears of the start.
void DataElementAcceptor::start_measure() {
    master_reset_counter_ = 0;
    event_count_ = 0;
    statistics_ = statistics_t{};
    output_->start_of_measurement();
}

std::string DataElementAcceptor::describe() const { return "[data element acceptor]"; }

} // namespace dp
