# The test steps of test.sh, sourced by it and by scripts/flake-hunt.sh so
# that a hunt for tests failing by chance runs them exactly as CI does.
# Each step runs ctest in the current folder (the build tree; the fuzz tree
# for the fuzz step) and passes its own arguments on to ctest; `root` must
# name the checkout and `jobs` the parallelism of the steps that run tests
# side by side.

# The sanitizers' and Qt's settings every test runs with.
test_environment() {
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0
    export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
}

# The steps in the order test.sh runs them in the test tree, and the one it
# runs in the fuzz tree once it has built that.
test_steps="x11 webengine default relay keychain mdns"
fuzz_step=fuzz

# Whether a step has anything to run (the default suite and the fuzz tree
# always have).
test_step_has_tests() {
    [ "$1" = default ] || [ "$1" = fuzz ] || ctest -N -L "$1" | grep -q 'Total Tests: [1-9]'
}

# Tests on a real X server (label x11) start their own Xvfb and window
# manager: they run on their own, one at a time, in a private D-Bus session
# (the accessibility bus they read needs one).
test_step_x11() {
    dbus-run-session -- ctest --output-on-failure -L x11 "$@"
}

# The web preview's tests on the real Qt WebEngine (label webengine): as
# root Chromium runs only without its sandbox, and headless without a GPU,
# fetches of its own or component updates. Only this step sets them.
test_step_webengine() {
    QTWEBENGINE_DISABLE_SANDBOX=1 \
        QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking --disable-component-update" \
        ctest --output-on-failure -L webengine "$@"
}

# Everything without a step of its own. The pinned real agents (label
# real-agents) only on request (QUILLMERE_REAL_AGENTS=1, which test.sh
# installs them for).
test_step_default() {
    local excluded="keychain|x11|mdns|relay|webengine"
    [ "${QUILLMERE_REAL_AGENTS:-}" = 1 ] || excluded="$excluded|real-agents"
    ctest --output-on-failure --parallel "$jobs" --label-exclude "$excluded" "$@"
}

# Tests against the relay server (label relay): each test program starts its
# own PouchDB Server on a port of 127.0.0.1 the system picks, and stops it at
# its end.
test_step_relay() {
    ctest --output-on-failure --parallel "$jobs" -L relay "$@"
}

# Tests that need the Secret Service run inside a private D-Bus session with
# a throwaway, unlocked keyring.
test_step_keychain() {
    local keyring_home status=0
    keyring_home=$(mktemp -d)
    HOME=$keyring_home QUILLMERE_PRIVATE_KEYRING=1 dbus-run-session -- sh -c '
        eval "$(printf quillmere\\n | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
        ctest --output-on-failure -L keychain "$@"' sh "$@" || status=$?
    rm -rf "$keyring_home"
    return "$status"
}

# Tests of service discovery on the local network (label mdns) run in a
# network and mount namespace of their own, beside a private system D-Bus and
# Avahi daemon (tests/platform/dnssd/mdns-namespace.sh): never the host's
# network or daemon. Making the namespaces takes root or CAP_SYS_ADMIN;
# without them the step is skipped, and says so.
test_step_mdns() {
    if unshare --net --mount true 2>/dev/null; then
        unshare --net --mount "$root/tests/platform/dnssd/mdns-namespace.sh" ctest --output-on-failure -L mdns "$@"
    else
        echo "test.sh: skipping the mdns tests: this user may not run unshare --net --mount (it needs root or CAP_SYS_ADMIN)" >&2
    fi
}

# The fuzz tree's tests (tests/fuzz/README.md): every target replays its
# regression inputs, then fuzzes its seed corpus for a few seconds from a
# random seed. The one step that differs from run to run by design: what it
# finds is new, and a hunt runs it as often as the others.
test_step_fuzz() {
    ctest --output-on-failure --parallel "$jobs" "$@"
}

# Runs one step if it has tests, with the given arguments for ctest.
test_step() {
    local step=$1
    shift
    test_step_has_tests "$step" || return 0
    "test_step_$step" "$@"
}
