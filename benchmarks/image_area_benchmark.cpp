// Frames per second of a live image display: a new 1024 x 1024 image of each
// pixel format handed to an image area of that size, from the hand-over to
// the painted back buffer, at 100% (nearest pixel) and zoomed out (bilinear
// from a block-averaged copy made for each new image). Not a test: run it by
// hand on a Release build; it reports the rate and asserts nothing.

#include <benchmark/benchmark.h>

#include "image/Data.h"
#include "image/LazyImageArea.h"
#include "image/LazyImagePainter.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int image_size = 1024;

template <typename T>
void fill(Data& image, int seed) {
    auto* pixels = static_cast<T*>(image.data());
    for (int y = 0; y < image_size; ++y)
        for (int x = 0; x < image_size; ++x) pixels[size_t(y) * image_size + x] = T((x * 7 + y * 3 + seed) % 4000);
}

pData make_image(int pixel_format, int seed) {
    pData image = Data::create(uint64_t(image_size) * image_size * pixel_format_size(pixel_format), pixel_format);
    image->set2d(image_size, image_size);
    switch (pixel_format) {
    case 0: fill<uint8_t>(*image, seed); break;
    case 1: fill<uint16_t>(*image, seed); break;
    case 2: fill<uint32_t>(*image, seed); break;
    case 3: fill<uint64_t>(*image, seed); break;
    case 4: fill<float>(*image, seed); break;
    default: fill<double>(*image, seed); break;
    }
    return image;
}

// state.range(0): pixel format; state.range(1): zoom in percent.
void new_image_to_back_buffer(benchmark::State& state) {
    const int pixel_format = int(state.range(0));
    const double zoom = double(state.range(1)) / 100.0;
    LazyImageArea area;
    area.resize(image_size, image_size);
    area.show();
    QApplication::processEvents();
    // Two images in turn, so that each hand-over is a new image.
    const pData images[2] = {make_image(pixel_format, 0), make_image(pixel_format, 1)};
    area.set_image(images[0]);
    area.set_zoom(zoom, true);
    QApplication::processEvents();
    LazyImagePainter* painter = area.painter();
    int turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        area.set_image(images[turn]);
        painter->repaint();
        benchmark::DoNotOptimize(painter->back_buffer().constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(pixel_format_name(pixel_format)) + (zoom < 1 ? ", bilinear" : ", 100%"));
}

BENCHMARK(new_image_to_back_buffer)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {100, 50}})
    ->ArgNames({"format", "zoom%"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
