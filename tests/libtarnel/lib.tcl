# Shared helpers of the libtarnel end-to-end tests: checks, a scratch folder, a deadline,
# and a child tclsh for what must be seen on the standard streams.
set ::failures 0
set ::here [file dirname [file normalize [info script]]]
after 100000 {puts stderr "test deadline passed"; exit 2}
load $env(TARNEL_LIB) Tarnel

proc check {name got want} {
    if {$got ne $want} {
        puts "FAIL $name\n  got:  [string range $got 0 400]\n  want: [string range $want 0 400]"
        incr ::failures
    } else {
        puts "ok   $name"
    }
}

proc check_match {name pattern got} {
    if {![string match $pattern $got]} {
        puts "FAIL $name\n  got:  [string range $got 0 400]\n  pattern: $pattern"
        incr ::failures
    } else {
        puts "ok   $name"
    }
}

# Runs body and checks that it fails with exactly msg.
proc check_error {name body msg} {
    set rc [catch {uplevel 1 $body} got]
    if {$rc != 1} {
        puts "FAIL $name\n  no error; result: [string range $got 0 400]"
        incr ::failures
        return
    }
    check $name $got $msg
}

# A fresh scratch folder for this script, made under the working folder.
proc scratch {} {
    set dir [file join [pwd] scratch-[file rootname [file tail [info script]]]]
    file delete -force $dir
    file mkdir $dir
    return $dir
}

proc write_file {path text} {
    set f [open $path w]
    fconfigure $f -translation binary
    puts -nonewline $f $text
    close $f
}

proc read_file {path} {
    set f [open $path r]
    fconfigure $f -translation binary
    set text [read $f]
    close $f
    return $text
}

# Runs a script in a child tclsh that has the package loaded; returns {stdout stderr}.
proc child {script} {
    set file [file join [pwd] child-[pid].tcl]
    write_file $file "load [list $::env(TARNEL_LIB)] Tarnel\n$script\n"
    set out [file join [pwd] child-[pid].out]
    set err [file join [pwd] child-[pid].err]
    catch {exec $::env(TCLSH) $file >$out 2>$err}
    set result [list [read_file $out] [read_file $err]]
    file delete $file $out $err
    return $result
}

proc finish {} {
    if {$::failures} {
        puts "$::failures check(s) failed"
        exit 1
    }
    puts "all checks passed"
    exit 0
}
