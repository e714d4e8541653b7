#!/usr/bin/env bash
# What `cmake --install` and `cpack -G DEB` make of a build, checked without root: the sample
# hosts build against an installed prefix with pkg-config and with CMake and print what the
# build tree's hosts print, and the Debian packages hold what they should, under /usr.
#
#   check_install.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR VERSION
set -euo pipefail
build=$1 source=$2 scratch=$3 version=$4
# cpack's Debian generator runs file and dpkg-shlibdeps on every binary.
for command in pkg-config dpkg-deb dpkg-shlibdeps file cc c++; do
    command -v "$command" >/dev/null || { echo "skipped: $command is missing"; exit 77; }
done
rm -rf "$scratch" && mkdir -p "$scratch"
prefix=$scratch/prefix
image=$source/data/hdri/studio.exr
fail() { echo "FAILED: $*"; exit 1; }

echo "== pkg-config against cmake --install --prefix $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name zok-hdri-lights.pc)
[ -n "$pc" ] || fail "no zok-hdri-lights.pc installed"
export PKG_CONFIG_PATH=$(dirname "$pc")
[ "$(pkg-config --modversion zok-hdri-lights)" = "$version" ] || fail "pkg-config version"
[ "$(pkg-config --variable=prefix zok-hdri-lights)" = "$prefix" ] || fail "pkg-config prefix"
libdir=$(pkg-config --variable=libdir zok-hdri-lights)
cc -std=c11 -Wall -Wextra -Werror "$source/examples/c_host.c" \
    $(pkg-config --cflags --libs zok-hdri-lights) -o "$scratch/c-host"
c++ -std=c++20 "$source/examples/sample_host.cpp" \
    $(pkg-config --cflags --libs zok-hdri-lights) -o "$scratch/cpp-host"
LD_LIBRARY_PATH=$libdir "$scratch/c-host" "$image" >"$scratch/c-host.txt"
LD_LIBRARY_PATH=$libdir "$scratch/cpp-host" "$image" >"$scratch/cpp-host.txt"
"$build/examples/zok-c-host" "$image" | cmp - "$scratch/c-host.txt" || fail "C host output"
"$build/examples/zok-sample-host" "$image" | cmp - "$scratch/cpp-host.txt" || fail "C++ host output"

echo "== CMake package against the same prefix"
cmake -S "$source/examples" -B "$scratch/host-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/host-cmake" >/dev/null
LD_LIBRARY_PATH=$libdir "$scratch/host-cmake/zok-c-host" "$image" | cmp - "$scratch/c-host.txt" ||
    fail "C host built with CMake"

echo "== Debian packages"
(cd "$build" && cpack -G DEB -B "$scratch/debs" >/dev/null)
runtime=$(ls "$scratch"/debs/libzok-hdri-lights1_"$version"-*.deb)
dev=$(ls "$scratch"/debs/libzok-hdri-lights-dev_"$version"-*.deb)
tool=$(ls "$scratch"/debs/hdri-lights_"$version"-*.deb)
contents() { dpkg-deb -c "$1" | awk '{ print $6 }' | grep -v '/$'; }
for deb in "$runtime" "$dev" "$tool"; do
    outside=$(contents "$deb" | grep -v '^\./usr/' || true)
    [ -z "$outside" ] || fail "$(basename "$deb") installs outside /usr: $outside"
done
for library in libZOKPlatform libZOKVisHDRILightProcessing libzok_hdri_lights; do
    contents "$runtime" | grep -q "/$library\.so\.1$" || fail "runtime lacks $library.so.1"
    contents "$runtime" | grep -q "/$library\.so\.$version$" || fail "runtime lacks $library.so.$version"
    contents "$dev" | grep -q "/$library\.so$" || fail "-dev lacks the $library.so link"
done
for file in include/ZOK/zok_hdri_lights.h include/ZOK/interface/ZOKVisHDRILightVersion.h \
    ZOKVisHDRILightProcessingConfig.cmake pkgconfig/zok-hdri-lights.pc; do
    contents "$dev" | grep -q "$file$" || fail "-dev lacks $file"
done
contents "$tool" | grep -q '^\./usr/bin/hdri-lights$' || fail "the tool package lacks the tool"
if ls "$build"/python/hdri_lights/_core*.so >/dev/null 2>&1; then
    contents "$tool" | grep -q '^\./usr/lib/python3/dist-packages/hdri_lights/_core.*\.so$' ||
        fail "the tool package lacks the Python module in dist-packages"
    dpkg-deb -f "$tool" Depends | grep -q 'python3-numpy' || fail "the tool package lacks numpy"
fi
dpkg-deb --fsys-tarfile "$dev" | tar -xO --wildcards '*/zok-hdri-lights.pc' | grep -qx 'prefix=/usr' ||
    fail "the packaged .pc file does not name /usr"
dpkg-deb -f "$runtime" Depends | grep -q 'libopenexr' || fail "runtime Depends lacks OpenEXR"
for deb in "$dev" "$tool"; do
    dpkg-deb -f "$deb" Depends | grep -q "libzok-hdri-lights1 (= $version-" ||
        fail "$(basename "$deb") does not depend on the runtime package"
done
dpkg-deb -f "$tool" Depends
echo "all checks passed"
