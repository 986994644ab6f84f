#!/bin/sh
# Installs what is missing, builds the library, the example client and the
# program tessel2vantorix (no tests, no benchmarks), runs one measurement of
# the example client on the simulated device described by
# examples/simple_client.ini, then starts tessel2vantorix in its demo folder
# (build/demo), whose tdc_gpx3.ini opens a simulated camera that shows a
# checkerboard. Without a display the program runs under Xvfb for a few
# seconds and a screenshot of that screen is written instead.
set -eu
cd "$(dirname "$0")/.."

if [ -n "${DISPLAY:-}" ]; then
    sh scripts/install-deps.sh build
else
    sh scripts/install-deps.sh run
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZK_BUILD_TESTS=OFF -DZK_BUILD_BENCHMARKS=OFF
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target simple_client tessel2vantorix
build/bin/simple_client examples/simple_client.ini 100

program="$PWD/build/bin/tessel2vantorix"
cd build/demo
if [ -n "${DISPLAY:-}" ]; then
    exec "$program"
fi

screenshot="$PWD/screenshot.png"
echo "No display: running tessel2vantorix under Xvfb for a few seconds and taking a screenshot."
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    "$1" &
    pid=$!
    sleep 5
    xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$2"
    kill "$pid"
    wait "$pid" || true
' sh "$program" "$screenshot"
echo "screenshot: $screenshot"
