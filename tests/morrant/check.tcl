# Shared by the widget's Tk test scripts: the check procedure that reports and counts
# failures, the end of a script, and the package from the build.
set failures 0
proc check {name script expected} {
    global failures
    set code [catch {uplevel #0 $script} got]
    if {$code} { set got "ERROR: $got" }
    if {$got ne $expected} {
        incr failures
        puts stderr "FAIL $name\n  expected: $expected\n  got:      $got"
    }
}
proc finish {} {
    global failures
    if {$failures} { puts stderr "$failures failure(s)" }
    exit [expr {$failures ? 1 : 0}]
}
lappend auto_path $env(MORRANT_DIR)
package require Fsm
