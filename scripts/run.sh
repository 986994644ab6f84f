#!/bin/sh
# Installs what is missing, builds the library, the transport modules, the
# blob plug-in, the example clients and the program tessel2vantorix (no
# tests, no benchmarks: scripts/build.sh, all that `cmake --install build`
# installs), runs one measurement of the example client on the simulated
# device described by examples/simple_client.ini, then starts
# tessel2vantorix in its demo folder (build/demo), whose tdc_gpx3.ini opens
# a simulated camera that shows a checkerboard.
#
# Without a display the program runs under Xvfb with a settings folder of its
# own (build/demo/config, so the user's settings are not touched) whose start
# script connects, opens a camera image of the picture and runs one
# measurement; a screenshot of that screen is written, then the program is
# stopped. Its output goes to build/demo/tessel2vantorix.log.
#
# JOBS sets the number of parallel build jobs (default: all cores).
set -eu
cd "$(dirname "$0")/.."

if [ -n "${DISPLAY:-}" ]; then
    sh scripts/install-deps.sh build
else
    sh scripts/install-deps.sh run
fi

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
echo "Building with $jobs jobs: the first build takes about 4 minutes on 2 cores and 2 to 3 minutes on 3 or more; later builds only redo what changed."
JOBS=$jobs sh scripts/build.sh build
build/bin/simple_client examples/simple_client.ini 100

program="$PWD/build/bin/tessel2vantorix"
cd build/demo
if [ -n "${DISPLAY:-}" ]; then
    exec "$program"
fi

# The start script runs once after the window is first shown. The connection
# runs in the background, and the script waits for it (within the program's
# time limit for scripts) before it opens the image and starts.
config="$PWD/config"
settings="$config/Vorland Quistek GmbH/tessel2vantorix.conf"
mkdir -p "$(dirname "$settings")"
cat > "$settings" <<'CONF'
[config]
start_script="connect(); var end = Date.now() + 8000; while (!connected() && Date.now() < end) {} if (connected()) { create_xy_image('xsize=256 ysize=256 datasource=2'); start_single(); }"
CONF

screenshot="$PWD/screenshot.png"
log="$PWD/tessel2vantorix.log"
echo "No display: running tessel2vantorix under Xvfb with the demo's start script and taking a screenshot."
if ! XDG_CONFIG_HOME="$config" xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    "$1" &
    pid=$!
    sleep 10
    xwd -root -silent | xwdtopnm 2>/dev/null | pnmcrop -black -right -bottom 2>/dev/null | pnmtopng > "$2"
    # No window manager here to close the window: the program is stopped,
    # and the shell is kept from announcing it.
    kill "$pid"
    wait "$pid" 2>/dev/null || true
' sh "$program" "$screenshot" > "$log" 2>&1; then
    echo "The Xvfb run failed; its output:" >&2
    cat "$log" >&2
    exit 1
fi
echo "screenshot: $screenshot"
