# Debian packages the project builds and tests with; sourced by scripts/test and scripts/demo.
QM_PACKAGES=(
  cmake ninja-build pkg-config g++ clang libclang-rt-14-dev ccache lld
  libzmq3-dev cppzmq-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libbz2-dev
  libexpat1-dev libutfcpp-dev libboost-dev libboost-iostreams-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev python3
  nginx-light squid memcached casync pigz libisal-dev iproute2 locales
)

# The release tree's configuration (g++ -O2 -Werror: the programs, the module, the benchmarks and
# the test peers they and the demo start; no test programs, which run only in the sanitizer trees),
# shared by scripts/test and scripts/demo so both build the same tree.
QM_RELEASE_CONFIGURE=(
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DQM_WERROR=ON -DQM_BENCH=ON -DQM_TESTS=OFF
)

# Installs whatever is missing (as root), or says what to install.
qm_install_deps() {
  local missing=()
  local pkg
  for pkg in "${QM_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
