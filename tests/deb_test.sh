#!/bin/sh
# Builds the Debian package the way a packager does, `dpkg-buildpackage -us -uc -b` in a
# clean copy of the source tree, checks its control fields and files, and runs lintian on
# the .changes and the packages it lists: not one error or warning. Without the Debian
# tools (dpkg-dev, debhelper, lintian) the test reports itself skipped (77) and says why.
#   deb_test.sh SOURCE_DIR WORK_DIR
set -eu
source=$1
work=$2

fail() {
    echo "package test: $*" >&2
    exit 1
}

for tool in dpkg-buildpackage dh lintian; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed (packages dpkg-dev, debhelper, lintian): the package was not built"
        exit 77
    fi
done

# The copy: the files git knows of, committed or not, without build trees or ignored files;
# without git, everything but the build trees.
rm -rf "$work"
tree=$work/fenk
mkdir -p "$tree"
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$source" ls-files -z --cached --others --exclude-standard |
        (cd "$source" && tar --null --ignore-failed-read -T - -cf -) | tar -C "$tree" -xf -
else
    tar -C "$source" --anchored --exclude='./build*' --exclude='./obj-*' -cf - . |
        tar -C "$tree" -xf -
fi

log=$work/build.log
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b) >"$log" 2>&1 ||
    { cat "$log"; fail "dpkg-buildpackage failed"; }
set -- "$work"/fenk_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "dpkg-buildpackage made no single fenk_*.deb in $work"
deb=$1
set -- "$work"/fenk_*.changes
[ $# -eq 1 ] && [ -f "$1" ] || fail "dpkg-buildpackage made no single fenk_*.changes in $work"
changes=$1

# Depends comes from dpkg-shlibdeps: the C and C++ runtimes and ncurses, with versions.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libncursesw6; do
    echo "$depends" | grep -q "$library (>= " || fail "Depends lacks $library: $depends"
done
files=$(dpkg-deb -c "$deb")
for path in ./usr/bin/fenk ./usr/share/man/man1/fenk.1.gz ./usr/share/doc/fenk/copyright \
    ./usr/share/doc/fenk/changelog.gz; do
    echo "$files" | grep -q " $path\$" || fail "the package lacks $path:
$files"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/fenk/copyright | grep -q '^License: Expat$' ||
    fail "the package's copyright file names no Expat licence"

# Info tags are shown for the reader but pass; an error or a warning fails (status 1), and
# so does a lintian that cannot read the files (status 2). Run as root, lintian also
# prints a notice on its standard error, which does not count.
if ! lintian --fail-on error,warning --display-info "$changes" 2>"$work/lintian.err"; then
    cat "$work/lintian.err" >&2
    fail "lintian rejects the package or the .changes (above)"
fi
