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

l=$q/librarian
mkdir -p "$l/warehouse" "$l/layers" "$l/products" "$l/planbase" "$l/helpers" "$l/plans" "$q/plugin"
touch "$l/CContentLibrarian.h" "$l/warehouse/CClient.h" "$l/layers/CLock.h" "$l/products/CLibProduct.h" \
      "$l/planbase/CPlan.h" "$l/helpers/CHelper.h" "$l/plans/CInstallPlan.h" "$q/plugin/CPluginThing.h"
printf '#include "quillmoor/librarian/helpers/CHelper.h"\n#include "quillmoor/librarian/planbase/CPlan.h"\n#include "quillmoor/librarian/products/CLibProduct.h"\n#include "quillmoor/librarian/layers/CLock.h"\n#include "quillmoor/librarian/warehouse/CClient.h"\n#include "quillmoor/model/CProduct.h"\n' >"$l/plans/CInstallPlan.cpp"
printf '#include "quillmoor/librarian/plans/CInstallPlan.h"\n' >"$l/CContentLibrarian.cpp"
printf '#include "quillmoor/librarian/layers/CLock.h"\n' >"$l/products/CLibProduct.cpp"
expect 0 "" "the librarian's levels with their right includes pass"

printf '#include "quillmoor/librarian/layers/CLock.h"\n#include "quillmoor/librarian/CContentLibrarian.h"\n' >"$l/products/CLibProduct.cpp"
expect 1 "src/cpp/src/quillmoor/librarian/products/CLibProduct.cpp:2:" "a librarian product including the librarian is refused"
printf '#include "quillmoor/librarian/layers/CLock.h"\n' >"$l/products/CLibProduct.cpp"

printf '#include "quillmoor/librarian/plans/CInstallPlan.h"\n' >"$l/helpers/CHelper.cpp"
expect 1 "librarian/helpers may not include src/cpp/src/quillmoor/librarian/plans" "a plan step including a plan is refused"
rm "$l/helpers/CHelper.cpp"

printf '#include "quillmoor/librarian/products/CLibProduct.h"\n' >"$l/layers/CLock.cpp"
expect 1 "src/cpp/src/quillmoor/librarian/layers/CLock.cpp:1:" "the layers including the products is refused"
rm "$l/layers/CLock.cpp"

printf '#include "quillmoor/plugin/CPluginThing.h"\n' >"$l/warehouse/CClient.cpp"
expect 1 "src/cpp/src/quillmoor/librarian/warehouse/CClient.cpp:1:" "a librarian sub-folder including the plug-in is refused"
rm "$l/warehouse/CClient.cpp"

exit $failed
