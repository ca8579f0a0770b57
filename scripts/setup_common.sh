# Functions shared by the set-up scripts. Source it; it does nothing by itself.
# `third_party` must name the folder that holds the private apt state.

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages among the arguments that are not installed yet;
# apt's output is shown only when it fails.
install_packages() {
  local missing=() package status
  for package in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  echo "setup: installing ${missing[*]}"
  local log
  log=$(mktemp)
  if ! { as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

# Debian source packages are fetched through a private apt configuration that adds
# the deb-src entry for the mirror this machine already uses; the machine's own
# apt sources stay as they are. The package is unpacked into `destination`
# (skipped when that folder exists); the downloaded files stay beside it in .download.
fetch_source() {
  local package=$1 version=$2 destination=$3
  [ -d "$destination" ] && return 0
  local parent download state="$third_party/.apt"
  parent=$(dirname "$destination")
  download="$parent/.download"
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$download"
  local mirror suite
  mirror=$(grep -rhoE '^(URIs:|deb) *https?://[^ ]+/debian/?' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null \
    | grep -oE 'https?://[^ ]+' | grep -v security | head -n 1 || true)
  [ -n "$mirror" ] || mirror="http://deb.debian.org/debian"
  suite=bookworm
  cat >"$state/sources.sources" <<SOURCES
Types: deb-src
URIs: $mirror
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  local options=(-o "Dir::Etc::SourceList=$state/sources.sources" -o "Dir::Etc::SourceParts=/nonexistent"
    -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o "APT::Sandbox::User=root")
  if ! ls "$state/lists/"*Sources* >/dev/null 2>&1; then
    echo "setup: reading the source index of $mirror"
    as_root apt-get "${options[@]}" update -qq
  fi
  echo "setup: fetching the $package source package"
  (cd "$download" && as_root apt-get "${options[@]}" source --download-only -qq "$package=$version")
  # The upstream version without the epoch and the Debian revision names the .dsc file.
  local dsc
  dsc=$(ls "$download/${package}_${version#*:}.dsc")
  # Unpacked beside its final name first, so that an interrupted run is redone.
  rm -rf "$destination.partial"
  dpkg-source --no-check -x "$dsc" "$destination.partial" >/dev/null
  mv "$destination.partial" "$destination"
  if [ "$(id -u)" -ne 0 ]; then as_root chown -R "$(id -u):$(id -g)" "$state" "$parent"; fi
}
