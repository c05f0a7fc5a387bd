#!/bin/sh
# Installs the build into a temporary prefix and checks what lands there:
# both programs, the licence as eula.dat, the guide among the help pages, the
# icon, and a desktop entry and AppStream metadata that their validators accept.
set -eu
build=$1
source=$2
command -v desktop-file-validate >/dev/null && command -v appstreamcli >/dev/null || exit 77
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/quillmark"
test -x "$prefix/bin/qmtool"
cmp "$prefix/share/quillmark/eula.dat" "$source/LICENSE"
cmp "$prefix/share/quillmark/help/topic-117.html" "$source/data/help/topic-117.html"
test -s "$prefix/share/icons/hicolor/scalable/apps/org.quillmark.Quillmark.svg"
test -s "$prefix/share/icons/hicolor/256x256/apps/org.quillmark.Quillmark.png"
desktop-file-validate "$prefix/share/applications/org.quillmark.Quillmark.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.quillmark.Quillmark.metainfo.xml" >/dev/null
echo "installed and validated"
