#!/usr/bin/env bash
# check_firmware_links.sh LAYER_LIST SOURCE_DIR: fails when an object of a
# firmware layer uses a name that only a higher layer defines, unless the
# name is a free function that a port header of the user's layer or of a
# layer below it declares. A port header is a header of a firmware folder
# whose first line starts with "// Port:" (what the layers above it define).
#
# LAYER_LIST (made by the build for one model) has the lines
#   layer RANK FOLDER...   a layer of the firmware, the lowest rank 0
#   object RANK PATH       an object of that layer
set -euo pipefail
list=$1
source_dir=$2
nm=${NM:-nm}
filt=${CXXFILT:-c++filt}
max_ports=30

declare -A folders_of
declare -a objects
while read -r kind rank rest; do
  case $kind in
    layer) folders_of[$rank]=$rest ;;
    object) objects+=("$rank $rest") ;;
  esac
done <"$list"
# A layer is named by the folders its objects come from (this model's
# backend of the two), else by its folders.
declare -A label_of
for rank in "${!folders_of[@]}"; do
  label_of[$rank]=$(printf '%s\n' "${objects[@]}" | awk -v r="$rank" '$1 == r { sub(/.*\.dir\/(\.\/)?/, "", $2); sub(/\/.*/, "", $2); print $2 }' |
    sort -u | paste -sd+)
  label_of[$rank]=${label_of[$rank]:-${folders_of[$rank]// /+}}
done
if [ ${#objects[@]} -lt 100 ]; then
  echo "$list: only ${#objects[@]} objects, not a firmware"
  exit 1
fi

# RANK TYPE NAME for every global name an object defines or leaves undefined.
symbols=$("$nm" -P -A "${objects[@]#* }" |
  awk 'NR == FNR { rank[$2] = $1; next }
       { file = substr($1, 1, length($1) - 1) }
       $3 ~ /^[UTDBRVWGSCiu]$|^[vw]$/ { print rank[file], $3, $2 }' <(printf '%s\n' "${objects[@]}") -)

# RANK_USER RANK_DEFINER KIND NAME for each name used in a layer and defined
# only above it; KIND is code or data (from the definer's symbol type).
upward=$(awk '
  $2 == "U" { used[$1 " " $3] = 1; next }
  { if (!($3 in low) || $1 < low[$3]) low[$3] = $1
    kind[$3] = ($2 ~ /^[TWiw]$/) ? "code" : "data" }
  END {
    for (key in used) {
      split(key, f, " ")
      if ((f[2] in low) && low[f[2]] > f[1]) print f[1], low[f[2]], kind[f[2]], f[2]
    }
  }' <<<"$symbols" | sort -u)

# The port headers of each rank's folders.
declare -A port_headers
for rank in "${!folders_of[@]}"; do
  for folder in ${folders_of[$rank]}; do
    for header in "$source_dir"/firmware/"$folder"/*.h; do
      [ -f "$header" ] && [[ $(head -n 1 "$header") == "// Port:"* ]] && port_headers[$rank]+=" $header"
    done
  done
done

declare -A ports=()
failures=""
while read -r user definer kind name; do
  [ -n "$name" ] || continue
  base=${name%%(*}
  if [ "$kind" = code ] && [[ $base != *::* ]] && [[ $base != *" "* ]]; then
    # Declared in a port header the user sees: its own layer's or one below.
    headers=""
    for ((r = 0; r <= user; r++)); do headers+=" ${port_headers[$r]:-}"; done
    if [ -n "${headers// /}" ] && grep -qE -- "(^|[^[:alnum:]_])$base[[:space:]]*\(" $headers; then
      ports[$name]=1
      continue
    fi
  fi
  if [ "$kind" = data ]; then
    what=global
  elif [[ $base == *::* ]]; then
    what=member
  else
    what=function
  fi
  failures+="${label_of[$user]} -> ${label_of[$definer]}: $what $name"$'\n'
done < <(paste -d' ' <(cut -d' ' -f1-3 <<<"$upward") <(cut -d' ' -f4 <<<"$upward" | "$filt"))

status=0
if [ -n "$failures" ]; then
  echo "names used below the layer that defines them (declare a function in a port header, or move the name down):"
  sort <<<"$failures" | sed '/^$/d; s/^/  /'
  echo "$(sed '/^$/d' <<<"$failures" | wc -l) upward names"
  status=1
fi
if [ ${#ports[@]} -gt $max_ports ]; then
  echo "${#ports[@]} port functions, more than $max_ports:"
  printf '  %s\n' "${!ports[@]}" | sort
  status=1
fi
echo "${#ports[@]} port functions"
exit $status
