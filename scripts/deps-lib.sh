# Shared by setup-deps and build-windows (sourced, not run): Debian packages and source packages.

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Where fetched sources and cross-built libraries are kept between runs.
deps_cache="${TOVRIN_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tovrin-deps}"

apt_updated=0
apt_update_once() {
  if [ $apt_updated -eq 0 ]; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update -q
    apt_updated=1
  fi
}

# Installs those of the named packages that are missing.
install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt_update_once
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
      --no-install-recommends "${missing[@]}"
  fi
}

# Source entries: a copy of the system's binary entries with the source type, so that source
# packages can be fetched from the same archive.
enable_source_entries() {
  local src_list=/etc/apt/sources.list.d/tovrin-deb-src.sources
  [ -f "$src_list" ] && return
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | as_root tee "$src_list" >/dev/null
  else
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | as_root tee /etc/apt/sources.list.d/tovrin-deb-src.list >/dev/null
    as_root touch "$src_list"
  fi
  apt_updated=0
}

# fetch_source PACKAGE DIR [dpkg-source options...]: unpacks Debian's source package of PACKAGE
# (with its patches, unless the options say otherwise) into DIR, unless DIR already exists.
fetch_source() {
  local package=$1 dir=$2
  shift 2
  [ -d "$dir" ] && return
  enable_source_entries
  apt_update_once
  local fetch="$deps_cache/fetch"
  rm -rf "$fetch" && mkdir -p "$fetch"
  (cd "$fetch" && apt-get source -q --download-only "$package" && dpkg-source -x "$@" ./"$package"_*.dsc src >/dev/null)
  mkdir -p "$(dirname "$dir")"
  rm -rf "$dir" && mv "$fetch/src" "$dir" && rm -rf "$fetch"
}
