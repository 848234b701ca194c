# Sourced by scripts/test and scripts/run: which compiler builds a tree.
#
# Every tree these scripts make is built with clang where it is installed (scripts/packages/
# base.txt installs it): it compiles the test programs in less than half of g++'s time and
# the sanitizer trees in about 60 % of it. The normal tree is shared by scripts/run and
# scripts/test, so both configure it with clang, and CI compiles what a person's first
# scripts/run builds.

# clang_compilers: sets `compilers` to the environment that configures a tree with clang, or
# to an empty list (the default compiler) when clang is not installed.
clang_compilers() {
  compilers=()
  if command -v clang++ >/dev/null; then compilers=(env CC=clang CXX=clang++); fi
}

# with_clang TREE: clang_compilers, and a TREE configured earlier with another compiler, which
# cannot be switched in place, is removed for the caller to configure again.
with_clang() {
  clang_compilers
  if [ ${#compilers[@]} -gt 0 ] && [ -f "$1/CMakeCache.txt" ] &&
     ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$1/CMakeCache.txt"; then
    echo "$(basename "$0"): $1 was configured with another compiler; it is configured again with clang"
    rm -rf "$1"
  fi
}
