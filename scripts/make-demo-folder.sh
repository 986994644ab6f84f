#!/bin/sh
# Writes the demo folder of tessel2vantorix into DIR: a tdc_gpx3.ini that
# opens the simulated camera (SRM) device, and the word file it replays, one
# camera frame of 256 x 256 8-bit pixels showing a checkerboard of 64-pixel
# squares (grey levels 250 and 5; the top left square is bright).
#
# The simulated device has no image sensor, so no region of interest can be
# set for it: it builds every frame over the full 4096 x 4096 pixels, with
# the picture in the top left corner, and stores them so when recording.
# The ini names the blob plug-in trel30, which the library loads from beside
# itself: a device with a plug-in name lets the program keep the camera
# settings a user applies (tabulating the plug-in takes about a second and
# 270 MB at each connection).
#
#   sh scripts/make-demo-folder.sh DIR
set -eu
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)

cat > "$dir/tdc_gpx3.ini" <<INI
; Demo: a simulated camera device replaying one frame of a checkerboard.
[TDC]
ConfVsn=1
SimulationDataFile=$dir/demo_picture.txt

[device]
dev_count=1
det_type=SRM

[CMOS]
BlobAlgo=trel30

[control]
Simulation=1
Log1Level=ERROR
INI

# Start of measurement, frame start and its ADC word; each line is 64 words
# of four pixels (lowest byte first) between a line start (not before the
# first line) and a line end; frame end, time stamp, end of measurement.
awk 'BEGIN {
    print "FFFFFFFC"; print "FFFFFFF6"; print "00001234";
    for (y = 0; y < 256; ++y) {
        if (y > 0) print "FFFFFFF7";
        for (w = 0; w < 64; ++w) {
            bright = (int(y / 64) + int(w * 4 / 64)) % 2 == 0;
            print (bright ? "FAFAFAFA" : "05050505");
        }
        print "FFFFFFF9";
    }
    print "FFFFFFF8"; print "0000BEEF"; print "FFFFFFF0";
}' > "$dir/demo_picture.txt.part"
mv "$dir/demo_picture.txt.part" "$dir/demo_picture.txt"
