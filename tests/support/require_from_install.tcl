# `package require` of one of the suite's Tcl packages from the install tree, as a user
# does it: tclsh|wish require_from_install.tcl auto_path|TCLLIBPATH <package> <command>.
# With auto_path the install's bin folder (SUITE_INSTALL_BIN) is appended here; with
# TCLLIBPATH the caller has set that variable instead. The package must come from that
# folder and give its command.
lassign $argv how package command
set bin [file normalize $env(SUITE_INSTALL_BIN)]
if {$how eq "auto_path"} {
    lappend auto_path $bin
} elseif {![info exists env(TCLLIBPATH)]} {
    puts stderr "TCLLIBPATH is not set"
    exit 1
}
if {[catch {package require $package} version]} {
    puts stderr "package require $package: $version"
    exit 1
}
set from ""
foreach entry [info loaded] {
    if {[string equal -nocase [lindex $entry 1] $package]} {
        set from [file normalize [lindex $entry 0]]
    }
}
if {[file dirname $from] ne $bin} {
    puts stderr "$package $version was loaded from '$from', not from $bin"
    exit 1
}
if {[info commands $command] eq ""} {
    puts stderr "$package $version gives no command $command"
    exit 1
}
puts "$package $version from $from"
exit 0
