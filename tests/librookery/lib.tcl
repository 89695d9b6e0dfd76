# Shared helpers of the librookery end-to-end tests: checks, a bounded wait, a hard
# deadline, and a peer tclsh started as a child process.
set ::failures 0
set ::here [file dirname [file normalize [info script]]]

# Servers keep their token file under XDG_RUNTIME_DIR or HOME: every test gets scratch
# folders of its own for both (inherited by its peers), removed whichever way it exits.
set ::scratch [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] rookery_test_[pid]]
file delete -force $::scratch
file mkdir $::scratch/run $::scratch/home
file attributes $::scratch -permissions 0700
set env(XDG_RUNTIME_DIR) $::scratch/run
set env(HOME) $::scratch/home
unset -nocomplain env(QZT_RPCToken)
rename exit ::lib_exit
proc exit {{code 0}} {
    catch {file delete -force $::scratch}
    ::lib_exit $code
}
after 25000 {puts stderr "test deadline passed"; exit 2}

proc check {name got want} {
    if {$got ne $want} {
        puts "FAIL $name\n  got:  [string range $got 0 300]\n  want: [string range $want 0 300]"
        incr ::failures
    } else {
        puts "ok   $name"
    }
}

proc check_match {name pattern got} {
    if {![string match $pattern $got]} {
        puts "FAIL $name\n  got:  [string range $got 0 300]\n  pattern: $pattern"
        incr ::failures
    } else {
        puts "ok   $name"
    }
}

# Services events until the variable exists, or fails the test after ms milliseconds.
proc wait_for {var {ms 5000}} {
    set id [after $ms [list set $var <timeout>]]
    if {![info exists $var]} { vwait $var }
    after cancel $id
    return [set $var]
}

# Starts a peer tclsh running the script; returns {pipe firstLineOfOutput}. The peer
# ends when its standard input closes.
proc start_peer {script args} {
    set pipe [open |[list $::env(TCLSH) [file join $::here $script] {*}$args 2>@1] r+]
    fconfigure $pipe -buffering line
    set line [gets $pipe]
    return [list $pipe $line]
}

proc finish {} {
    if {$::failures} {
        puts "$::failures check(s) failed"
        exit 1
    }
    puts "all checks passed"
    exit 0
}

# A frame as the remote call channel carries it: kind, length, hex id, payload text as is.
proc frame {kind id payload} {
    set body " [format %x $id] $payload"
    return [format "%s %08x" $kind [string length $body]]$body
}
