#!/usr/bin/env bash
# Builds the two Debian packages, zel-client and zelserver, into packages/ (a build of their own in
# build-package/, configured for the prefix /usr where installed programs live), and checks them
# with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for tool in lintian dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || {
        sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends lintian dpkg-dev
        break
    }
done
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DZEL_EXTRAS=OFF -DZEL_TESTS=OFF
cmake --build build-package --parallel "$(nproc)"
rm -rf packages && mkdir -p packages
(cd build-package && cpack -G DEB -B "$PWD/../packages")
rm -rf packages/_CPack_Packages
ls -l packages/*.deb
# Errors fail the script; warnings are printed for the reader.
lintian --fail-on error packages/*.deb
