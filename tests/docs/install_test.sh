#!/usr/bin/env bash
# cmake --install into a fresh prefix puts the program, the man page, the
# README, the change log and the license in the usual places, and nothing
# else (no lintian overrides, which are the package's), the installed
# program works, and the README's uninstall lines remove it all again, even
# after cpack has made a package of the same build. The build's own
# install_manifest.txt, of a user's install, is as it was after the test.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR PREFIX PROGRAM_NAME ON_TARGET
# where PROGRAM_NAME is edgefilter or edgefilter.exe, and ON_TARGET runs a
# program built for the target (under its emulator, if any).
set -eu
cmake=$1 build=$2 source=$3 prefix="$4/a prefix" name=$5 run=$6  # a space, as in some HOMEs
here=$(mktemp -d)
manifest=$build/install_manifest.txt
[[ ! -e $manifest ]] || cp -p "$manifest" "$here/user-manifest.txt"
restore() {
  if [[ -e $here/user-manifest.txt ]]; then cp -p "$here/user-manifest.txt" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$here"
}
trap restore EXIT  # a failing line ends the test: the user's manifest back, nothing left in /tmp
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

installed=$prefix/bin/$name
[[ -x $installed ]] || { echo "FAIL: no $installed"; exit 1; }
# These files and no others: what only the Debian package carries (the
# lintian overrides) stays out of a prefix.
held=$(cd "$prefix" && find . ! -type d | LC_ALL=C sort)
want=$(printf './%s\n' "bin/$name" share/doc/edgefilter/README.md share/doc/edgefilter/changelog.gz \
         share/doc/edgefilter/copyright share/man/man1/edgefilter.1.gz | LC_ALL=C sort)
[[ $held == "$want" ]] || { echo "FAIL: the prefix holds"$'\n'"$held"$'\n'"not"$'\n'"$want"; exit 1; }
# The man page and the change log compressed, as Debian wants them.
for doc in man/man1/edgefilter.1 doc/edgefilter/changelog; do
  gzip -dc "$prefix/share/$doc.gz" | cmp "$source/doc/${doc##*/}" -
done
cmp "$source/LICENSE" "$prefix/share/doc/edgefilter/copyright"
cmp "$source/README.md" "$prefix/share/doc/edgefilter/README.md"

# From another directory, as a user would run it, file and pipe alike.
cd "$prefix"
[[ $("$run" "$installed" --version | head -n 1) == "$("$run" "$build/$name" --version | head -n 1)" ]]
"$run" "$installed" "$source/examples/scene.pgm" >from-file.pgm
"$run" "$installed" <"$source/examples/scene.pgm" | cmp - from-file.pgm
"$run" "$build/$name" "$source/examples/scene.pgm" | cmp - from-file.pgm
rm from-file.pgm

# A package of the build, made after the install: cpack stages it with
# lists of its own, and the install's list stays the install's.
cpack=$(dirname "$cmake")/cpack
if [[ -x $cpack && -f $build/CPackConfig.cmake ]]; then
  cp "$manifest" "$here/installed.txt"
  "$cpack" --config "$build/CPackConfig.cmake" -G TGZ -B "$here/package" >/dev/null
  cmp -s "$manifest" "$here/installed.txt" ||
    { echo "FAIL: cpack rewrote install_manifest.txt:"; cat "$manifest"; exit 1; }
fi

# The README's uninstall lines, verbatim, from a directory where build/ is
# this build: they leave no file in the prefix, nor the directory of its own
# (the shared ones, bin/ and share/man/man1/, stay as in any prefix).
uninstall=$(sed -n '/^<!-- uninstall: begin/,/^<!-- uninstall: end/{/^<!--/d;/^```/d;p}' \
            "$source/README.md")
[[ -n $uninstall ]] || { echo "FAIL: README.md has no uninstall lines"; exit 1; }
mkdir "$here/user"
ln -s "$build" "$here/user/build"
(cd "$here/user" && bash -e -c "$uninstall")
left=$(cd "$prefix" && find . -mindepth 1 \( ! -type d -o -name edgefilter \) | sort)
[[ -z $left ]] || { echo "FAIL: the uninstall lines left:"$'\n'"$left"; exit 1; }
rm -rf "$4"
echo "install checks passed"
