#!/usr/bin/env bash
# Places the model files DOR EZ looks for under models/ in this clone:
#   models/DeepFilterNet3/enc.onnx, erb_dec.onnx, df_dec.onnx   the Denoise effect (or set DOREZ_MODEL_DIR)
#   models/yamnet/yamnet.onnx                                    content classification (or set QEL_YAMNET_DIR)
#
# Usage: scripts/fetch_models.sh [--deepfilternet SOURCE] [--yamnet SOURCE]
#   SOURCE is a local file, folder or archive (.tar.gz, .tgz, .zip), or an http(s) URL.
#   Without --deepfilternet the DeepFilterNet3 ONNX export is downloaded from the DeepFilterNet
#   project. YAMNet has no canonical ONNX download: give a converted yamnet.onnx with --yamnet
#   (or DOREZ_YAMNET_SOURCE); without one only the denoiser is installed.
# A model already in place is replaced only after its new files are complete.
set -euo pipefail
source "$(dirname "$0")/common.sh"

DFN_SOURCE="${DOREZ_DFN_SOURCE:-https://github.com/Rikorose/DeepFilterNet/raw/main/models/DeepFilterNet3_onnx.tar.gz}"
YAMNET_SOURCE="${DOREZ_YAMNET_SOURCE:-}"
while [ $# -gt 0 ]; do
  case "$1" in
    --deepfilternet) DFN_SOURCE="${2:?--deepfilternet needs a source}"; shift 2 ;;
    --yamnet) YAMNET_SOURCE="${2:?--yamnet needs a source}"; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "fetch_models: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done

MODELS="$REPO_ROOT/models"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT

# fetch <source> <folder>: the source's files, unpacked when it is an archive, end up in <folder>.
fetch() {
  local source="$1" into="$2" file
  mkdir -p "$into"
  case "$source" in
    http://*|https://*)
      file="$work/download.$$.${source##*/}"
      curl --fail --location --silent --show-error --output "$file" -- "$source" ;;
    *)
      [ -e "$source" ] || { echo "fetch_models: '$source' does not exist" >&2; exit 1; }
      if [ -d "$source" ]; then cp -R -- "$source"/. "$into"/; return; fi
      file="$source" ;;
  esac
  case "$file" in
    *.tar.gz|*.tgz) tar -xzf "$file" -C "$into" ;;
    *.zip) unzip -q "$file" -d "$into" ;;
    *) cp -- "$file" "$into/" ;;
  esac
}

# install_models <name> <folder with the fetched files> <model file>...: finds each file below the folder
# and moves the complete set into models/<name>.
install_models() {
  local name="$1" from="$2"; shift 2
  local staged="$work/staged-$name" found
  mkdir -p "$staged"
  for model in "$@"; do
    found="$(find "$from" -type f -name "$model" -print -quit)"
    [ -n "$found" ] || { echo "fetch_models: no $model in the $name source" >&2; exit 1; }
    cp -- "$found" "$staged/$model"
  done
  mkdir -p "$MODELS"
  rm -rf "$MODELS/$name.old"
  [ -e "$MODELS/$name" ] && mv -- "$MODELS/$name" "$MODELS/$name.old"
  mv -- "$staged" "$MODELS/$name"
  rm -rf "$MODELS/$name.old"
  echo "fetch_models: installed $MODELS/$name"
}

fetch "$DFN_SOURCE" "$work/dfn"
install_models DeepFilterNet3 "$work/dfn" enc.onnx erb_dec.onnx df_dec.onnx

if [ -n "$YAMNET_SOURCE" ]; then
  fetch "$YAMNET_SOURCE" "$work/yamnet"
  install_models yamnet "$work/yamnet" yamnet.onnx
else
  echo "fetch_models: no YAMNet source given; content classification stays off (see --help)"
fi
