# The cross build of tavrik.exe for 64-bit Windows in build/windows, configured the
# same way by every script, so that all of them use one and the same executable;
# wine runs it.
wine_program=/usr/lib/wine/wine64
wine_server=/usr/lib/wine/wineserver
windows_packages() {
  ensure_packages "command:cmake=cmake" "command:ninja=ninja-build" \
    "command:x86_64-w64-mingw32-g++-posix=g++-mingw-w64-x86-64-posix" \
    "file:/usr/src/googletest/CMakeLists.txt=googletest"
}
# zlib and LZ4 for the static tavrik.exe (it reads CSO and ZSO images through
# them), built with mingw from Debian's own source packages, once, into
# build/windows-libraries (include/ and lib/). The source entries are derived from
# the machine's own apt sources, the security suites left out (their sources are
# not always kept beside their packages). Where the sources cannot be had, the
# Windows build is made without them and refuses compressed images, as it did.
windows_libraries_folder="build/windows-libraries"
windows_libraries() {
  local prefix="$(pwd)/$windows_libraries_folder"
  [ -f "$prefix/built" ] && return 0
  ensure_packages "command:dpkg-source=dpkg-dev" "command:make=make"
  rm -rf "$prefix"
  mkdir -p "$prefix/source" "$prefix/include" "$prefix/lib"
  local entries=/etc/apt/sources.list.d/tavrik-deb-src.sources
  if [ ! -f "$entries" ]; then
    local sources
    for sources in /etc/apt/sources.list.d/*.sources; do
      [ -f "$sources" ] || continue
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*deb([ \n]|$)/ && !/deb-src/ && !/security/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
        "$sources"
    done >"$entries"
    if [ -f /etc/apt/sources.list ]; then
      grep -E '^deb ' /etc/apt/sources.list | grep -v security | sed 's/^deb /deb-src /' >/etc/apt/sources.list.d/tavrik-deb-src.list || true
    fi
    apt-get update -qq || true
  fi
  if ! (cd "$prefix/source" && apt-get source -qq zlib lz4 >/dev/null 2>&1); then
    echo "windows: Debian's sources of zlib and LZ4 could not be had: tavrik.exe will refuse compressed images"
    return 0
  fi
  # zlib's own build refuses a mingw host; its library is these sources, compiled as they are.
  (cd "$prefix"/source/zlib-*/ &&
    for source in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees \
      trees uncompr zutil; do
      x86_64-w64-mingw32-gcc-posix -O2 -c "$source.c" -o "$source.o" || exit 1
    done &&
    x86_64-w64-mingw32-ar rcs libz.a ./*.o && cp zlib.h zconf.h "$prefix/include/" && cp libz.a "$prefix/lib/") &&
    (cd "$prefix"/source/lz4-*/lib && make -s CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar liblz4.a >/dev/null &&
      cp lz4.h "$prefix/include/" && cp liblz4.a "$prefix/lib/") &&
    touch "$prefix/built" ||
    echo "windows: zlib or LZ4 did not build with mingw: tavrik.exe will refuse compressed images"
}
configure_windows_build() {
  windows_libraries
  local libraries=""
  [ -f "$windows_libraries_folder/built" ] && libraries="$(pwd)/$windows_libraries_folder"
  cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTAVRIK_BUILD_TOOLS=OFF \
    -DTAVRIK_WINDOWS_LIBRARIES="$libraries" \
    -DTAVRIK_WINE="$wine_program" -DTAVRIK_NATIVE_BUILD="$(pwd)/build/release" >/dev/null
}
