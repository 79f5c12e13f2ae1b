# Shared by the run and test scripts: install what is missing from Debian's packages, then build.
# Sourced, not run.

FRAKTAL_PACKAGES="build-essential cmake pkg-config libsdl2-dev libsdl2-ttf-dev fonts-dejavu-core
fonts-comic-neue libfreetype-dev libgtest-dev libbenchmark-dev xvfb xdotool x11-utils x11-xkb-utils imagemagick
clang libclang-rt-14-dev libpixman-1-dev libhwy-dev libmpfr-dev"

# Installing and packaging: the desktop entry check, the Debian package tools (cpack's DEB generator
# computes the package's Depends with dpkg-shlibdeps and finds the binaries with file).
FRAKTAL_PACKAGES="$FRAKTAL_PACKAGES desktop-file-utils dpkg-dev file"

# The Wayland end-to-end test: a compositor nested in the private Xvfb, its X server, and the Mesa
# drivers SDL presents through on Wayland (a recommendation only, so named here).
FRAKTAL_PACKAGES="$FRAKTAL_PACKAGES weston xwayland libgl1-mesa-dri"

# The focus test: a window manager and a second X client to let a drag go over. The debugger: a
# program that outlives what should end it leaves its threads' stacks in the test's log.
FRAKTAL_PACKAGES="$FRAKTAL_PACKAGES openbox x11-apps gdb"

# The command-line test: the manual page's check (groff) and a terminal for the progress line (script).
FRAKTAL_PACKAGES="$FRAKTAL_PACKAGES groff-base bsdutils"

# Pictures and posters: PNG through libpng and zlib (libspng decodes in the tests and is the
# benchmark's other side), the recipes' job runners, libvips for the image pyramid and the tests'
# pixel comparisons, unzip to look into the pyramid, and the one-node Slurm cluster of their
# end-to-end test.
FRAKTAL_PACKAGES="$FRAKTAL_PACKAGES libspng-dev libpng-dev zlib1g-dev libvips-tools parallel slurm-wlm munge unzip"

# Zoom movies: FFmpeg's libraries encode them; ffmpeg and ffprobe check them in the tests and join
# a movie's segments in its recipes.
FRAKTAL_PACKAGES="$FRAKTAL_PACKAGES libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg"

fraktal_install_packages() {
    local missing=()
    for pkg in $FRAKTAL_PACKAGES; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# fraktal_build DIR [cmake options...]
fraktal_build() {
    local dir="$1"; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@"
    cmake --build "$dir" -j"$(nproc)"
}
