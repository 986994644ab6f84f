// Throughput of the data path, end to end in one process, on every road a
// detector's words take: the simulated device replays a generated word
// file, the FPGA reader hands the blocks to the byte pipe, a processing loop
// (data processing zero, one or 2) decodes them and the pipe list feeds the
// case's pipes, which the benchmark reads back (images and histograms, the
// raw event stream, client callbacks).
//
// Beside each case runs a bare loop over the same words in memory, the
// simplest correct decode-and-bin (or copy, or sum) of what the road
// computes, the floor the whole road is measured against: `ratio` is the
// end-to-end time over the bare loop's time. Both results must agree.
//
// Each word set also times the reader alone on its file, once when the set
// is made (median of five, the rig dropped before any case runs): the
// simulated device and the FPGA reader handing its blocks to the byte pipe,
// with nothing but a drain on the other side, the copy every transport
// needs before any processing. `reader_words/s` is its rate, `over_reader`
// a case's end-to-end time over it.
//
// The word files hold 100 Mi data words each (64-bit ones 60 Mi), or as many
// as ZK_DATA_PATH_WORDS asks for. They are generated in the temporary
// folder when their first case runs and removed when the next set is made
// or at exit. The cases are in data_path/, one file per kind of road.

#include <benchmark/benchmark.h>

#include "data_path/data_path_cases.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    using namespace data_path;
    // In the order of their word sets.
    add_case("BM_DelayLineXyImage", delay_line_xy_image);
    add_case("BM_DelayLineXyImageStretched", delay_line_xy_image_stretched);
    add_case("BM_DelayLineXyImageAndRawStream", delay_line_xy_image_and_raw_stream);
    add_case("BM_TdcHistogram", tdc_histogram);
    add_case("BM_TdcRawEventStream", tdc_raw_event_stream);
    add_case("BM_TdcUserCallbacks", tdc_user_callbacks);
    add_case("BM_TdcBufferedDataCallbacks", tdc_buffered_data_callbacks);
    add_case("BM_TdcTimeTagHistogram", tdc_time_tag_histogram);
    add_case("BM_TdcTimeTagRawEventStream", tdc_time_tag_raw_event_stream);
    add_case("BM_TdcStartCounterHistogram", tdc_start_counter_histogram);
    add_case("BM_DelayLineXyImageProcessingOne", delay_line_xy_image_processing_one);
    add_case("BM_DelayLineQuadsXyImage", quads_xy_image);
    add_case("BM_DelayLineQuadsXyImageProcessingTwo", quads_xy_image_processing_two);
    add_case("BM_DelayLineMultiHitQuadsXyImage", multi_hit_quads_xy_image);
    add_case("BM_DelayLineMultiHitQuadsXyImageProcessingTwo", multi_hit_quads_xy_image_processing_two);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
