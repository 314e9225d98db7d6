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
configure_windows_build() {
  cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTAVRIK_BUILD_TOOLS=OFF \
    -DTAVRIK_WINE="$wine_program" -DTAVRIK_NATIVE_BUILD="$(pwd)/build/release" >/dev/null
}
