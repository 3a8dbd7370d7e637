#!/usr/bin/env bash
# Feeds the include check a small tree: it must pass the right includes and refuse, by file and
# line, an include against the direction of use and an internal header used from elsewhere.
set -u
check=$1
work=$(mktemp -d "${QM_TEST_ROOT:-${TMPDIR:-/tmp}}/include-check-XXXXXX")
trap 'rm -rf "$work"' EXIT
q=$work/src/cpp/src/quillmoor
mkdir -p "$work/src/cpp/src/krcommon" "$q/model" "$q/documents/internal" "$q/protocol"
touch "$work/src/cpp/src/krcommon/CKRString.h" "$q/model/CProduct.h" "$q/documents/CReader.h" \
      "$q/documents/internal/Steps.h"
p=$work/src/plugin/projects/QuillmoorPlayer
mkdir -p "$work/krsrc/pluginkit" "$p" "$work/pluginhost"
touch "$work/krsrc/pluginkit/CPluginObject.h" "$p/PluginFactory.h"
failed=0
expect() { # wanted exit code, wanted text, description
  local output rc
  output=$(python3 "$check" "$work" 2>&1); rc=$?
  if [ "$rc" -ne "$1" ] || ! grep -qF -- "$2" <<<"$output"; then
    echo "FAILED: $3 (exit $rc):"; echo "$output"; failed=1
  fi
}

printf '#include "krcommon/CKRString.h"\n#include "quillmoor/model/CProduct.h"\n' >"$q/documents/CReader.cpp"
printf '#include "quillmoor/documents/internal/Steps.h"\n' >"$q/documents/CWriter.cpp"
expect 0 "" "right includes pass"

printf '#include "krcommon/CKRString.h"\n#include "quillmoor/documents/CReader.h"\n' >"$q/model/CProduct.cpp"
expect 1 "src/cpp/src/quillmoor/model/CProduct.cpp:2:" "model including documents is refused"
rm "$q/model/CProduct.cpp"

printf '#include "quillmoor/documents/internal/Steps.h"\n' >"$q/protocol/CMessage.cpp"
expect 1 "internal header of src/cpp/src/quillmoor/documents" "another folder's internal header is refused"
rm "$q/protocol/CMessage.cpp"

printf '#include "krcommon/CKRString.h"\n' >"$work/krsrc/pluginkit/CPluginObject.cpp"
printf '#include "krsrc/pluginkit/CPluginObject.h"\n#include "quillmoor/model/CProduct.h"\n' >"$p/PluginFactory.cpp"
printf '#include "krsrc/pluginkit/CPluginObject.h"\n#include "krcommon/CKRString.h"\n' >"$work/pluginhost/CHost.cpp"
expect 0 "" "the plug-in host layer, the plug-in and the host with their right includes pass"

printf '#include "quillmoor/model/CProduct.h"\n' >"$work/krsrc/pluginkit/CHostValue.cpp"
expect 1 "krsrc/pluginkit/CHostValue.cpp:1:" "the plug-in host layer including the platform library is refused"
rm "$work/krsrc/pluginkit/CHostValue.cpp"

printf '#include "krsrc/pluginkit/CPluginObject.h"\n#include "src/plugin/projects/QuillmoorPlayer/PluginFactory.h"\n' >"$work/pluginhost/CLoader.cpp"
expect 1 "pluginhost/CLoader.cpp:2:" "the host including the plug-in's headers is refused"
printf '#include "quillmoor/model/CProduct.h"\n' >"$work/pluginhost/CLoader.cpp"
expect 1 "pluginhost may include only" "the host including the platform library is refused"
rm "$work/pluginhost/CLoader.cpp"

printf '#include "src/plugin/projects/QuillmoorPlayer/PluginFactory.h"\n' >"$work/krsrc/pluginkit/CPluginModule.cpp"
expect 1 "krsrc/pluginkit/CPluginModule.cpp:1:" "the plug-in host layer including the plug-in is refused"
rm "$work/krsrc/pluginkit/CPluginModule.cpp"

exit $failed
