#!/bin/sh
# Checks that wide instructions stay inside the SSE4.1 and AVX2 kernel families.
#
#   check_instruction_sets.sh WIDE_OBJECTS -- BINARIES
#
# 1. A kernel family's object defines no global or weak function but its own entry points
#    (names ending in _sse41 or _avx2): anything else (an inline helper, a template of a
#    library) could be merged by the linker with the scalar code's copy.
# 2. In each binary, every function that is not an entry point of a family uses nothing
#    beyond SSE2: no VEX-encoded instruction, no ymm or zmm register, no SSE3, SSSE3 or
#    SSE4 instruction.
set -eu

status=0
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
    leaks=$(nm -C --defined-only "$1" | awk '$2 == "T" || $2 == "W" || $2 == "i"' |
        grep -v -E '_(sse41|avx2)\(' || true)
    if [ -n "$leaks" ]; then
        echo "$1 exports symbols other than its entry points:"
        echo "$leaks"
        status=1
    fi
    shift
done
[ "$#" -gt 0 ] && shift

sse3_and_later='^(addsubp[sd]|hadd|hsub|lddqu|movddup|movs[hl]dup|pshufb|phadd|phsub|pmaddubsw|pmulhrsw|psign|pabs|palignr|blendp|blendvp|pblend|dpp[sd]|extractps|insertps|movntdqa|mpsadbw|packusdw|pcmpeqq|pcmpgtq|pcmp[ei]str|pextr[bdq]|pinsr[bdq]|phminposuw|pmax(sb|sd|ud|uw)|pmin(sb|sd|ud|uw)|pmovsx|pmovzx|pmuldq|pmulld|ptest|round[ps][sd]|crc32|popcnt)'
for binary in "$@"; do
    found=$(objdump -d --no-show-raw-insn -C "$binary" | awk -v later="$sse3_and_later" '
        /^[0-9a-f]+ <.*>:$/ { name = $0; family = (name ~ /_(sse41|avx2)\(/); next }
        family || NF < 2 { next }
        {
            split($0, parts, "\t")
            instruction = parts[2]
            sub(/^[ ]+/, "", instruction)
            split(instruction, words, " ")
            mnemonic = words[1]
            if (mnemonic == "rep" || mnemonic == "lock" || mnemonic == "bnd" || mnemonic == "notrack") {
                mnemonic = words[2]
            }
            wide = instruction ~ /%[yz]mm/ || (mnemonic ~ /^v/ && mnemonic !~ /^ver[rw]$/) || mnemonic ~ later
            if (wide && !(name in reported)) {
                reported[name] = 1
                print name " " instruction
            }
        }')
    if [ -n "$found" ]; then
        echo "$binary: functions outside the kernel families use instructions beyond SSE2:"
        echo "$found"
        status=1
    fi
done
exit $status
