# Installs the Debian packages that are missing, each named by a test of its own:
#   ensure_packages "command:cmake=cmake" "file:/usr/include/gtest/gtest.h=libgtest-dev"
ensure_packages() {
  local missing=() entry test package
  for entry in "$@"; do
    test="${entry%%=*}"
    package="${entry#*=}"
    case "$test" in
      command:*) command -v "${test#command:}" >/dev/null 2>&1 || missing+=("$package") ;;
      file:*) [ -e "${test#file:}" ] || missing+=("$package") ;;
    esac
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The libraries the tool links: zlib and LZ4 read compressed disc images (CSO, ZSO).
ensure_libraries() {
  ensure_packages "file:/usr/include/zlib.h=zlib1g-dev" "file:/usr/include/lz4.h=liblz4-dev"
}
