#!/usr/bin/env bash
# Places the neural models DOR EZ uses; see --help.
set -euo pipefail
source "$(dirname "$0")/common.sh"

DFN_URL="https://github.com/Rikorose/DeepFilterNet/raw/main/models/DeepFilterNet3_onnx.tar.gz"
YAMNET_URL="https://storage.googleapis.com/download.tensorflow.org/models/tflite/task_library/audio_classification/android/lite-model_yamnet_classification_tflite_1.tflite"

usage() {
  cat <<EOF
Usage: scripts/fetch_models.sh [--deepfilternet SOURCE] [--yamnet SOURCE] [--only NAME] [--into FOLDER]

Installs the two neural models DOR EZ uses, each in a folder of its own under models/ in this
clone (or under --into FOLDER):

  models/DeepFilterNet3/  enc.onnx, erb_dec.onnx, df_dec.onnx   the Denoise effect
  models/yamnet/          yamnet.onnx                           content classification

The program finds them there; elsewhere, point DOREZ_MODEL_DIR at the folder that holds
DeepFilterNet3/ and QEL_YAMNET_DIR at the folder that holds yamnet.onnx.

Options:
  --deepfilternet SOURCE  where DeepFilterNet3's ONNX export comes from
                          (default: ${DFN_URL}; or set DOREZ_DFN_SOURCE)
  --yamnet SOURCE         where YAMNet comes from: its published TensorFlow Lite classification
                          model (a .tflite file), or a yamnet.onnx converted before
                          (default: ${YAMNET_URL}; or set DOREZ_YAMNET_SOURCE)
  --only NAME             install only one model: deepfilternet or yamnet
  --into FOLDER           install below FOLDER instead of models/ in this clone
  -h, --help              this text

A SOURCE is an http(s) URL, a local file, a local folder, or an archive (.tar.gz, .tgz, .zip)
holding the files. Without a network connection, download the files on another machine (or
copy them from a folder you have) and name them here, for example:

  scripts/fetch_models.sh --deepfilternet ~/Downloads/DeepFilterNet3_onnx.tar.gz \\
                          --yamnet ~/Downloads/yamnet.tflite

YAMNet is published only for TensorFlow, so a .tflite source is converted into the ONNX graph
the program reads by scripts/yamnet/tflite_to_onnx.py (Debian's python3-numpy and python3-onnx,
which scripts/bootstrap installs). Its scores are those of the TensorFlow Lite model.

A model already in place is replaced only once its new files are complete; a model that fails
leaves the one installed before untouched. The exit status is 1 when any model failed.
EOF
}

DFN_SOURCE="${DOREZ_DFN_SOURCE:-$DFN_URL}"
YAMNET_SOURCE="${DOREZ_YAMNET_SOURCE:-$YAMNET_URL}"
ONLY=""
MODELS="$REPO_ROOT/models"
while [ $# -gt 0 ]; do
  case "$1" in
    --deepfilternet) DFN_SOURCE="${2:?--deepfilternet needs a source}"; shift 2 ;;
    --yamnet) YAMNET_SOURCE="${2:?--yamnet needs a source}"; shift 2 ;;
    --only)
      ONLY="${2:?--only needs deepfilternet or yamnet}"; shift 2
      case "$ONLY" in deepfilternet|yamnet) ;; *) echo "fetch_models: --only takes deepfilternet or yamnet, not '$ONLY'" >&2; exit 2 ;; esac ;;
    --into) MODELS="${2:?--into needs a folder}"; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "fetch_models: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done

work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT

# fetch <label> <option> <source> <folder>: the source's files, unpacked when it is an archive,
# end up in <folder>. Returns 1 with a message that says what failed and what to do instead.
fetch() {
  local label="$1" option="$2" source="$3" into="$4" file
  mkdir -p "$into"
  case "$source" in
    http://*|https://*)
      file="$work/download.${source##*/}"
      file="${file%%\?*}"
      echo "fetch_models: downloading $label from $source"
      if ! curl --fail --location --silent --show-error --connect-timeout 20 --output "$file" -- "$source" 2>"$work/curl.err"; then
        {
          echo "fetch_models: could not download $label from $source"
          sed 's/^/  /' "$work/curl.err"
          echo "  Without a network connection (or behind a proxy), fetch the file another way and give"
          echo "  its local path or folder instead:  scripts/fetch_models.sh $option /path/to/file-or-folder"
          echo "  (see --help)"
        } >&2
        return 1
      fi ;;
    *)
      if [ ! -e "$source" ]; then
        echo "fetch_models: the $label source '$source' does not exist (give a file, a folder or a URL with $option)" >&2
        return 1
      fi
      if [ -d "$source" ]; then cp -R -- "$source"/. "$into"/; return 0; fi
      file="$source" ;;
  esac
  case "$file" in
    *.tar.gz|*.tgz) tar -xzf "$file" -C "$into" || { echo "fetch_models: '$source' is not a readable archive" >&2; return 1; } ;;
    *.zip) unzip -q "$file" -d "$into" || { echo "fetch_models: '$source' is not a readable archive" >&2; return 1; } ;;
    *) cp -- "$file" "$into/" ;;
  esac
}

# find_file <folder> <name pattern>: the first file below the folder whose name matches.
find_file() { find "$1" -type f -name "$2" -print -quit; }

# install_models <name> <staged folder>: moves the complete set into the models folder.
install_models() {
  local name="$1" staged="$2"
  mkdir -p "$MODELS"
  rm -rf "${MODELS:?}/$name.old"
  [ -e "$MODELS/$name" ] && mv -- "$MODELS/$name" "$MODELS/$name.old"
  mv -- "$staged" "$MODELS/$name"
  rm -rf "${MODELS:?}/$name.old"
  echo "fetch_models: installed $MODELS/$name"
}

install_deepfilternet() {
  local staged="$work/staged-DeepFilterNet3" found
  fetch "DeepFilterNet3" --deepfilternet "$DFN_SOURCE" "$work/dfn" || return 1
  mkdir -p "$staged"
  for model in enc.onnx erb_dec.onnx df_dec.onnx; do
    found="$(find_file "$work/dfn" "$model")"
    if [ -z "$found" ]; then
      echo "fetch_models: no $model in the DeepFilterNet3 source '$DFN_SOURCE' (it needs enc.onnx, erb_dec.onnx and df_dec.onnx)" >&2
      return 1
    fi
    cp -- "$found" "$staged/$model"
  done
  install_models DeepFilterNet3 "$staged"
}

install_yamnet() {
  local staged="$work/staged-yamnet" found
  fetch "YAMNet" --yamnet "$YAMNET_SOURCE" "$work/yamnet" || return 1
  mkdir -p "$staged"
  found="$(find_file "$work/yamnet" yamnet.onnx)"
  if [ -n "$found" ]; then
    cp -- "$found" "$staged/yamnet.onnx"
  else
    found="$(find_file "$work/yamnet" '*.tflite')"
    if [ -z "$found" ]; then
      echo "fetch_models: no yamnet.onnx and no .tflite model in the YAMNet source '$YAMNET_SOURCE'" >&2
      return 1
    fi
    echo "fetch_models: converting $(basename "$found") to yamnet.onnx"
    if ! /usr/bin/python3 "$REPO_ROOT/scripts/yamnet/tflite_to_onnx.py" "$found" "$staged/yamnet.onnx" >/dev/null; then
      echo "fetch_models: could not convert the YAMNet source '$YAMNET_SOURCE' (give YAMNet's published TensorFlow Lite classification model, see --help)" >&2
      return 1
    fi
  fi
  install_models yamnet "$staged"
}

failed=0
if [ "$ONLY" != yamnet ]; then install_deepfilternet || failed=1; fi
if [ "$ONLY" != deepfilternet ]; then install_yamnet || failed=1; fi
exit "$failed"
