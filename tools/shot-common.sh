# Shared by the screenshot scripts (sourced, not run): brings the shot program `target`
# (built at $build/$rel) up to date when the build folder is ours, writable and configured
# from this source tree; a read-only build folder, another user's, or one made from another
# checkout is used as it is, when it holds the program.
prepare_shot_program() {
  local target="$1" rel="$2"
  source_of() { sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null; }
  if [ -w "$build" ] && [ -w "$build/build.ninja" ] && [ "$(source_of "$build")" = "$(pwd -P)" ]; then
    cmake --build "$build" --target "$target"
  elif [ -x "$build/$rel" ]; then
    echo "$0: using the program already built in $build" >&2
  else
    echo "$0: $build holds no $target, and it is not a build folder of this tree to build in" >&2
    exit 1
  fi
}
