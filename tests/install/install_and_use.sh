#!/bin/sh
# First follows the README's route: the run script's build
# (scripts/build.sh, in <build dir>/run-script-build, kept between runs),
# then `cmake --install` of it, which must install every part. Then installs
# the build into a scratch prefix and uses the installed tree as a client
# would: builds the installed example sources with find_package(zkTDC1) and
# runs one, builds a C file with "pkg-config --cflags --libs zkTDC1" and
# runs it against a device on the USB 3 module, and checks that the program
# finds the installed library.
#
#   install_and_use.sh <cmake> <build dir> <scratch dir> <C compiler>
#                      <generator> <build type> <bindir> <libdir>
#                      <includedir> <docdir> <with program: ON/OFF>
set -eu
cmake=$1 build=$2 work=$3 cc=$4 generator=$5 build_type=$6
shift 6
bindir=$1 libdir=$2 includedir=$3 docdir=$4 with_program=$5
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

# Nothing but the installed tree's own paths may lead to its parts.
unset LD_LIBRARY_PATH
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAILED: $*"
  exit 1
}

step() { echo "== $*"; }

# install_tree <build dir> <prefix> <with program: ON/OFF>: installs the
# build and checks the installed parts.
install_tree() {
  from=$1 into=$2 program_built=$3
  step "install $from into $into"
  "$cmake" --install "$from" --prefix "$into" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install $from"; }
  for file in "$libdir/libzkTDC1.so" "$libdir/libzkDeviceClass450.so" "$libdir/libzkDeviceClass6010.so" \
    "$libdir/libtrel30.so" "$includedir/zkTDC1.h" "$libdir/cmake/zkTDC1/zkTDC1Config.cmake" \
    "$libdir/cmake/zkTDC1/zkTDC1ConfigVersion.cmake" "$libdir/pkgconfig/zkTDC1.pc" \
    "$docdir/examples/CMakeLists.txt" "$docdir/examples/tdc_histogram_client.c"; do
    [ -f "$into/$file" ] || fail "$file is not installed"
  done
  # Only the public headers, the C interface and the blob plug-in's
  # contract; the module contract stays inside.
  [ "$(ls "$into/$includedir" | tr '\n' ' ')" = "zkBlobPlugin.h zkTDC1.h " ] ||
    fail "other headers than zkBlobPlugin.h and zkTDC1.h in $includedir: $(ls "$into/$includedir")"
  # No test program, benchmark or fuzzer.
  if [ -d "$into/$bindir" ]; then
    for program in "$into/$bindir"/*; do
      case "$(basename "$program")" in
      tessel2vantorix | tessel2vantorix_check_recording) ;;
      *) fail "$program should not be installed" ;;
      esac
    done
  fi

  if [ "$program_built" = ON ]; then
    step "the program finds the installed library"
    [ -x "$into/$bindir/tessel2vantorix" ] || fail "tessel2vantorix is not installed"
    [ -x "$into/$bindir/tessel2vantorix_check_recording" ] || fail "tessel2vantorix_check_recording is not installed"
    ldd "$into/$bindir/tessel2vantorix" >"$work/ldd.txt"
    grep -q "libzkTDC1.so => $into/$bindir/\.\./$libdir/libzkTDC1.so\|libzkTDC1.so => $into/$libdir/libzkTDC1.so" \
      "$work/ldd.txt" || { cat "$work/ldd.txt"; fail "tessel2vantorix does not load the installed library"; }
    if grep -q "not found" "$work/ldd.txt"; then
      cat "$work/ldd.txt"
      fail "tessel2vantorix misses a library"
    fi
  fi
}

# The README's route, with the default compiler and generator as a user has
# them; the run script's build has the program.
route=$build/run-script-build
step "the run script's build in $route"
PATH="$(dirname "$cmake"):$PATH" sh "$source_dir/scripts/build.sh" "$route" >"$work/route-build.log" 2>&1 ||
  { cat "$work/route-build.log"; fail "the run script's build"; }
install_tree "$route" "$work/route-prefix" ON

install_tree "$build" "$prefix" "$with_program"

step "build the installed examples with find_package(zkTDC1)"
"$cmake" -S "$prefix/$docdir/examples" -B "$work/examples" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" \
  >"$work/examples-configure.log" 2>&1 || { cat "$work/examples-configure.log"; fail "configuring the examples"; }
"$cmake" --build "$work/examples" >"$work/examples-build.log" 2>&1 ||
  { cat "$work/examples-build.log"; fail "building the examples"; }
client=$work/examples/tdc_histogram_client
ldd "$client" | grep -q "libzkTDC1.so => $prefix/$libdir/libzkTDC1.so" ||
  { ldd "$client"; fail "the example does not load the installed library"; }
step "run $client"
"$client" "$work/examples/tdc_histogram_client.ini" 50 >"$work/client.txt" 2>&1 || true
cat "$work/client.txt"
grep -q "^  cell  32 (times 0x200..0x20F): 3$" "$work/client.txt" || fail "the example's histogram"

step "build with pkg-config"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs zkTDC1)
echo "pkg-config --cflags --libs zkTDC1: $flags"
case " $flags " in
*" -I$prefix/$includedir "*"-L$prefix/$libdir "*"-lzkTDC1 "*) ;;
*) fail "pkg-config flags" ;;
esac
# shellcheck disable=SC2086
"$cc" -Wall -Wextra -Werror -o "$work/pkg_config_client" "$here/pkg_config_client.c" $flags \
  -Wl,-rpath,"$(pkg-config --variable=libdir zkTDC1)" || fail "compiling with pkg-config"

step "build a blob plug-in against the installed contract"
# shellcheck disable=SC2086
"$cc" -Wall -Wextra -Werror -shared -fPIC -fvisibility=hidden -o "$work/libinstalled_blob.so" \
  "$source_dir/plugins/trel30/trel30.c" $flags || fail "compiling a plug-in against zkBlobPlugin.h"

step "run it on a device of the USB 3 module"
mkdir "$work/device"
printf 'FFFFFFFC\n00000011\nFFFFFFF0\n' >"$work/device/sim.txt"
printf 'device SIMINSTALL\nwords %s\n' "$work/device/sim.txt" >"$work/device/usb3.txt"
printf '[TDC]\nConfVsn=1\n[device]\ndev_count=1\ndet_type=TDC\ndev_class=601\nsn="serial=SIMINSTALL"\n[control]\nLog1Level=ERROR\n' \
  >"$work/device/usb3.ini"
(cd "$work/device" && ZK_USB3_SIM="$work/device/usb3.txt" "$work/pkg_config_client" usb3.ini) >"$work/pkg.txt" 2>&1 || true
cat "$work/pkg.txt"
grep -q "^zkTDC1 library $(pkg-config --modversion zkTDC1)$" "$work/pkg.txt" ||
  fail "pkg-config's version $(pkg-config --modversion zkTDC1) is not the library's"
grep -q "^device opened$" "$work/pkg.txt" || fail "the installed library did not open the device"
grep -q "^device closed: 0$" "$work/pkg.txt" || fail "closing the device"
echo "installed tree works"
