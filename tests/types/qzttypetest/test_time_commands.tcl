# The time commands, display switches and path commands in a stock tclsh, through the
# qzttypetest package.
set failures 0
proc check {name got want} {
    if {$got ne $want} {
        puts "FAIL $name\n  got:  $got\n  want: $want"
        incr ::failures
    } else {
        puts "ok   $name"
    }
}
# Runs a script that must fail; checks its error text.
proc check_error {name script want} {
    if {![catch {uplevel 1 $script} msg]} {
        puts "FAIL $name: no error, result $msg"
        incr ::failures
    } else {
        check $name $msg $want
    }
}

# A location map for SoftenPath, read when the package loads.
set mapfile [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] qzttypetest_[pid].map]
set f [open $mapfile w]
puts $f "\$SRC_TREE\n/hard/src"
close $f
set env(ZNV_LOCATION_MAP) $mapfile
load $env(QZTTYPETEST_LIB)
file delete $mapfile
check package [package present qzttypetest] 1.0
check namespace [namespace exists ::typetest] 1

# addTime and its options
check add-plain [addTime {1 us} {500 ns}] "1500 ns"
check add-best [addTime -bestunits {1 us} {1 us}] "2 us"
check add-commas [addTime -insertcommas {1 sec} 0] "1,000,000,000 ns"
check add-options-in-order [addTime -nobestunits -bestunits -insertcommas -noinsertcommas {1 us} {1 us}] "2 us"
check add-negative [addTime {-1 us} {1 ns}] "-999 ns"
check_error add-bad-option {addTime -bogus -bestunits {1 us} {1 us}} "Unrecognized option: -bogus"
check_error add-usage {addTime x} "wrong number of arguments.  Usage: addTime ?options? int64_value int64_value"

# the other arithmetic
check sub [subTime {1 us} {1 ns}] "999 ns"
check mul [mulTime 3 {4 ns}] "12 ns"
check div [divTime {1 us} {3 ns}] "333"
check div-rejected-divisor [divTime {1 us} {1 m}] "1000"
check div-negative [divTime {-7 ns} 2] "-3"
check_error div-zero {divTime {1 us} 0} "divide by zero"
check_error div-unreadable {divTime {1 us} x} "divide by zero"
check_error sub-usage {subTime 1} "wrong number of arguments.  Usage: subTime int64_value int64_value"
check scale [scaleTime {1 us} 1.5] "1500 ns"
check scale-down [scaleTime {1 us} 0.001] "1 ns"
check_error scale-bad-real {scaleTime {1 us} abc} {expected floating-point number but got "abc"}
check_error scale-usage {scaleTime 1} "wrong number of arguments.  Usage: scaleTime int64_value real_number"
check int-to-time [intToTime 1 0] "4294967296"
check int-to-time-lo [intToTime 0 5] "5"
check_error int-to-time-usage {intToTime 1} "wrong number of arguments.  Usage: intToTime hi_value lo_value"

# intToReal: the 64 bits of a double
check int-to-real [intToReal 1072693248 0] 1.0
check int-to-real-list [intToReal {1072693248 0}] 1.0
check int-to-real-minus-two [intToReal -1073741824 0] -2.0
check int-to-real-hi-only [intToReal 1072693248] 1.0
check_error int-to-real-usage {intToReal} "Wrong # of args.  Usage: intToReal \[{\]<hi> <lo>\[}\]"
check_error int-to-real-too-many {intToReal 1 2 3} "Wrong # of args.  Usage: intToReal \[{\]<hi> <lo>\[}\]"

# comparisons
check lt [ltTime {-1 ns} 0] 1
check eq-unreadable [eqTime x 0] 1
check gte [gteTime {1 us} {1000 ns}] 1
check neq [neqTime 1 2] 1
check gt [gtTime 1 2] 0
check lte [lteTime 2 2] 1
check_error eq-usage {eqTime 1} "wrong number of arguments.  Usage: eqTime int64_value int64_value"

# validity and units
check valid [validTime {5 ns}] 1
check valid-braced [validTime {{5 ns}}] 1
check valid-bare-brace [validTime {{5}}] 0
check valid-upper [validTime {5 NS}] 0
check valid-real [validTime 2.5us] 1
check valid-text [validTime abc] 0
check_error valid-usage {validTime} "wrong number of arguments.  Usage: validTime time_value"
check unit-valid [validTimeUnit sec] 1
check unit-valid-case [validTimeUnit NS] 1
check unit-invalid [validTimeUnit xs] 0
check_error unit-usage {validTimeUnit} "wrong number of arguments.  Usage: validTimeUnit time_unit"
check get-unit [getTimeUnit {10 ns}] "2 ns"
check get-unit-bare [getTimeUnit ns] "2 ns"
check get-unit-none [getTimeUnit 10] "-1 none"
check get-unit-longer-word [getTimeUnit {10 nsx}] "-1 none"
check get-unit-typed [getTimeUnit {{1.5 US}}] "3 US"
check get-unit-not-a-unit [getTimeUnit {3 nsec}] "-1 none"

# display switches: they change every later time text
check flags-initial [setTimeFlags] "-commas -nodefunit -bestunits"
check flags-commas [setTimeFlags +c] "+commas -nodefunit -bestunits"
check flags-commas-applied [addTime 1000 0] "1,000 ns"
check flags-bare-sign [setTimeFlags -commas +best] "-commas -nodefunit +bestunits"
check flags-best-applied [addTime {1 us} 0] "1 us"
check flags-nodefunit [setTimeFlags +nodef xyz +zzz] "-commas +nodefunit +bestunits"
check flags-nodefunit-applied [addTime {1 us} 0] "1000"
check flags-plus-alone [setTimeFlags + -n -b] "+commas -nodefunit -bestunits"
check flags-off [setTimeFlags -c] "-commas -nodefunit -bestunits"

# paths
check normalize [normalizePath {a\b\c}] "a/b/c"
check_error normalize-usage {normalizePath} "wrong number of arguments.  Usage: normalizePath path"
check soften-dollar [SoftenPath {/p/$x}] {/p/$$x}
check soften-plain [SoftenPath /p/q] /p/q
check soften-mapped [SoftenPath {/hard/src/lib/$v}] {$SRC_TREE/lib/$$v}
check_error soften-usage {SoftenPath} "Wrong number of args.  Usage: SoftenPath pathname"

# the diagnostic log command comes with the time commands
check diag-command [llength [info commands log_diagnostic_msg]] 1

if {$failures} {
    puts "$failures failure(s)"
    exit 1
}
puts "all passed"
