# Sourced by scripts/test_windows.sh inside its wine session, with kox-sim
# on COM1 (secure channel key $KOX_SIM_SEC_KEY1, a card in the field): the
# Windows programs as a user runs them. Needs $root, $win_build and win().
e2e_out=$wine_work/e2e
mkdir -p "$e2e_out"
expect() { # expect <text> <output file>
    grep -qF -- "$1" "$2" || { echo "missing: $1" >&2; cat "$2" >&2; exit 1; }
}

echo "== legacy_demo.exe on COM1, then over a crypto session (CNG)"
KOX_LOGS=disabled win legacy_demo.exe serial 0 4 >"$e2e_out/legacy.out"
expect 'Sys.GetInfo              -> 0 ' "$e2e_out/legacy.out"
expect 'serial number 04C0FFEE123456' "$e2e_out/legacy.out"
# KOX_COM1 names the port for the demo's own stack of the crypto session.
KOX_COM1=COM1 KOX_DEMO_KEY=$KOX_SIM_SEC_KEY1 KOX_LOGS=disabled win legacy_demo.exe serial 0 1 \
    >"$e2e_out/legacy_secure.out"
expect 'kox_open_crypto_session  -> 0 ' "$e2e_out/legacy_secure.out"
[ "$(grep -c 'Sys.GetInfo              -> 0 ' "$e2e_out/legacy_secure.out")" -eq 2 ] ||
    { echo "Sys.GetInfo did not pass over the crypto session" >&2; exit 1; }

echo "== koxctl.exe exec Sys.GetInfo on COM1, plain and in the secure channel"
win koxctl.exe exec --port COM1 Sys.GetInfo >"$e2e_out/exec.out"
expect 'status: KOX_OK' "$e2e_out/exec.out"
KOXCTL_KEY=$KOX_SIM_SEC_KEY1 win koxctl.exe exec --port COM1 --secure 1 Sys.GetInfo \
    >"$e2e_out/exec_secure.out"
expect 'status: KOX_OK' "$e2e_out/exec_secure.out"
expect 'KOX-SIM' "$e2e_out/exec_secure.out"

echo "== koxctl.exe file put and get over COM1"
head -c 3000 /dev/urandom >"$wine_work/upload.bin"
win koxctl.exe file put "Z:$wine_work/upload.bin" e2e.bin --port COM1 >/dev/null
win koxctl.exe file get e2e.bin "Z:$wine_work/download.bin" --port COM1 >/dev/null
cmp "$wine_work/upload.bin" "$wine_work/download.bin"

echo "== reader_demo.exe's traffic log in the headless browser"
KOX_LOGS=enabled win reader_demo.exe COM1 3 "Z:$wine_work/logs/" >"$e2e_out/reader.out"
log=$(sed -n 's/^traffic log: //p' "$e2e_out/reader.out" | tr -d '\r')
[ -n "$log" ] || { echo "reader_demo.exe printed no traffic log" >&2; exit 1; }
log=$(winepath -u "$log" 2>/dev/null)
[ -f "$log" ] || { echo "no log at $log" >&2; exit 1; }
expect 'Reader information: KOX_OK</summary>' "$log"
cp "$log" "$e2e_out/windows-log.html"
KOX_LOG_FILE="$e2e_out/windows-log.html" KOX_BROWSER_OUT="$e2e_out" \
    node --test "$root/tests/monitor/browser/log_page.test.mjs" >"$e2e_out/browser.out" 2>&1 ||
    { cat "$e2e_out/browser.out" >&2; exit 1; }
