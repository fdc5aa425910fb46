#!/bin/sh
# Both plug-in binaries in one process (tests/plugin/tools/PluginChurn.cpp):
# instances of the LV2 and of the VST3 created, fed and destroyed on a host
# thread, over and over, in a home, temporary folder and ALSA configuration
# of the run's own (the plug-in writes its settings file into the home).
#
# Usage: churn.sh <kelvane_plugin_churn> <LV2 bundle folder> <LV2 URI> <VST3 bundle> [cycles]
# KELVANE_CHURN_SEED and KELVANE_CHURN_BUSY=1 (every core busy) go through;
# KELVANE_CHURN_CYCLES, when set, replaces the number of cycles.
set -u
. "$(dirname "$0")/jack_host.sh"
begin_private_run "kelvane-churn-$$"
tool=$1
lv2=$2
uri=$3
vst3=$4
"$tool" "$lv2" "$uri" "$vst3" "${KELVANE_CHURN_CYCLES:-${5:-200}}"
