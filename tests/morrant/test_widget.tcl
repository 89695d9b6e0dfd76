# The fsmwidget Tk widget in a stock wish: creation, the instance command's Tk-level
# subcommands, option and property mirroring, notifications and scrolling.
source [file join [file dirname [info script]] check.tcl]

check package {package require Fsm} 1.0.17

set unknown "attribute bbox bind center center_objects clear collapse convertcoords dbg fsm fullfit fullscreen highlight highlight_connected_path highlight_len increment last_selection load logfile pagesize pick pickrect print property regenerate scrollpos search selection selection_len show source time uncollapse version zoom zoomrect xview yview cget configure progress"

# Creation.
check create-no-path {fsmwidget} {ERROR: wrong # args: should be "fsmwidget pathName ?options?"}
check create {fsmwidget .f -width 200 -height 100} .f
check class {winfo class .f} Duzaze
check create-twice {fsmwidget .f} {ERROR: window name "f" already exists in parent}
check create-bad-option {fsmwidget .g -nosuch 1} {ERROR: unknown option "-nosuch"}
check create-bad-option-gone {winfo exists .g} 0
check instance-no-args {.f} {ERROR: wrong # args: should be ".f option ?arg arg ...?"}
check options-count {llength [.f configure]} 105
check conf {llength [.f conf]} 105
check confx {.f confx} "ERROR: unknown command \"confx\", must be one of: $unknown"
check configurex {.f configurex} "ERROR: unknown command \"configurex\", must be one of: $unknown"
check l-goes-to-core {.f list} "ERROR: unknown command \"list\", must be one of: $unknown"
check cget-args {.f cget} {ERROR: wrong # args: should be ".f cget option"}
check cget-width {.f cget -width} 200
check version {.f version} {1.0.17_0  01/12/08-00:00:00 bk=1.0}
check no-module {.f clear} {ERROR: clear: no current module}
check progress {.f progress} {0      0}

# Options and properties mirror each other.
check configure-prop {.f configure -attrcolor #123456; .f property attrcolor} #123456
check property-to-option {.f property attrcolor #abc; .f cget -attrcolor} #a0b0c0
check bool-mirror {.f property directed off; .f cget -directed} 0
check bool-to-prop {.f configure -directed yes; .f property directed} 1
check real-mirror {.f configure -maxzoom 2.5; .f property maxzoom} 2.5
check int-mirror {.f property timelimit 77; .f cget -timelimit} 77
check synonym {.f configure -boxcolor #010203; .f property boxcolor0} #010203
check bad-prop-from-configure {.f configure -attrfontsize 12x} {ERROR: expected integer but got "12x"}
check bg-property {.f configure -bg #fefefe; .f property backgroundcolor} #fefefe

# The option database gives a non-default property value at creation.
option add *Duzaze.stateColor #0a0b0c
fsmwidget .h
check option-db {.h property statecolor} #0a0b0c
check option-db-print {.h property -print} {statecolor #0a0b0c}
destroy .h
check destroyed {info commands .h} {}

# Notifications: command notify runs with the core entered.
set seen {}
.f configure -commandnotify {lappend seen {%I}; lappend seen [catch {.f version} msg] $msg}
check command-notify {.f version; set seen} {{version } 1 {recursive call not supported}}
.f configure -commandnotify {}
set msgs {}
.f configure -messageoutput {lappend msgs %I {%T}}
check bind-warning {.f bind stroke-1 -action pan; set msgs} {W80 {event stroke-1 will hide existing event stroke-sw-1} W80 {event stroke-1 will hide existing event stroke-ne-1} W80 {event stroke-1 will hide existing event stroke-se-1}}
.f bind -reset

# Scrolling with an empty region, and the fractions of a region.
pack .f
update
check xview-empty {.f xview} {0 1}
check yview-empty {.f yview} {0 1}
check xview-bad {.f xview bogus} {ERROR: unknown option "bogus": must be moveto or scroll}
check selection-module {catch {selection get -selection FSM -type MODULE}} 1

# The logfile option reaches the core.
set log [file join [pwd] morrant_[pid].log]
.f configure -logfile $log
.f fsm new a
.f configure -logfile {}
set fh [open $log]; set text [read $fh]; close $fh; file delete $log
check logfile-option {lrange [split $text \n] 0 3} [list "# FSM 1.0.17_0 (01/12/08-00:00:00 bk=1.0)" "# [string repeat - 50]" "fsm new a" "#  * Current fsm is a "]

destroy .f
check gone {info commands .f} {}
finish
