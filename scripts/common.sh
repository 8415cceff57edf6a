# Shared by the scripts: where the trees and caches live, and how to configure a tree.
# shellcheck shell=bash
REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}"
export CCACHE_DIR="${CCACHE_DIR:-$CACHE_ROOT/dorez-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
# Each clone builds in its own folder, so the same sources hit the cache wherever they sit.
export CCACHE_BASEDIR="$REPO_ROOT"
export CCACHE_NOHASHDIR=1
JOBS="${JOBS:-$(nproc)}"

# configure_tree <build dir> <build type> <sanitize ON|OFF> [more cmake arguments...]
configure_tree() {
  local dir="$1" type="$2" sanitize="$3"
  shift 3
  # Always configure (a second or so): a folder whose CMakeLists.txt is new joins the build.
  cmake -S "$REPO_ROOT" -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DDOREZ_SANITIZE="$sanitize" "$@" >/dev/null
}

release_tree() { echo "$REPO_ROOT/build/release"; }
check_tree() { echo "$REPO_ROOT/build/check"; }
tsan_tree() { echo "$REPO_ROOT/build/tsan"; }
