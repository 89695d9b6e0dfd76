# The page view commands of a real widget in a stock wish: zooming, fitting, scrolling,
# coordinate conversion and page sizes move the window's view, and print writes files.
source [file join [file dirname [info script]] check.tcl]
proc checkMatch {name script pattern} {
    global failures
    set code [catch {uplevel #0 $script} got]
    if {$code || ![string match $pattern $got]} {
        incr failures
        puts stderr "FAIL $name\n  pattern: $pattern\n  got:     $got"
    }
}

fsmwidget .f -width 400 -height 300 -borderwidth 0 -highlightthickness 0
pack .f
update

check no-page {.f zoom} {ERROR: zoom: no current page}
.f fsm new m
foreach s {A B C D} { .f load state $s }
.f load connection A B
.f load connection B C
.f load connection C D
.f load connection D A
.f show
update

check zoom-set {.f zoom 2} 2
check zoom-double {.f zoom +1} 4
check zoom-half {.f zoom -1} 2
check zoom-max {.f zoom 100} 6.4
check zoom-min {.f zoom 0.0001} 0.01
check zoom-circa {.f zoom -circa 0.35} 0.3
check zoom-answer {.f zoom} 0.3
check zoom-usage {.f zoom 1 2} {ERROR: wrong # args: must be "zoom ?-circa? ?factor?".}

# scrollpos moves the window's top-left corner; convertcoords sees it.
.f zoom 0.5
check scrollpos-set {.f scrollpos 100 50} {}
update
check scrollpos-get {.f scrollpos} {100 50}
check convert {.f convertcoords 0 0} {200 100}

# A zoom at a window point keeps the model point under it.
set before [.f convertcoords 120 80]
.f zoom -x 120 -y 80 1
set after [.f convertcoords 120 80]
check zoom-at-point {expr {abs([lindex $before 0] - [lindex $after 0]) <= 2 && abs([lindex $before 1] - [lindex $after 1]) <= 2}} 1

# fullscreen fits the frame into the window; pagesize -fullscreen then fills it.
.f fullscreen
update
set size [.f pagesize -fullscreen]
check fullscreen-fits {expr {([lindex $size 0] <= 401 && [lindex $size 1] <= 301) && ([lindex $size 0] >= 399 || [lindex $size 1] >= 299)}} 1
checkMatch fullfit {.f fullfit; .f zoom} {0.*}
check framecoords {.f framecoords} {ERROR: page has no frame}

# Centring on a state and on objects; bbox in window units lies inside the window.
.f zoom 1
check center {.f center {state C}} {}
update
set box [.f bbox {state C}]
set cx [expr {([lindex $box 0] + [lindex $box 2]) / 2}]
set cy [expr {([lindex $box 1] + [lindex $box 3]) / 2}]
check center-middle {expr {abs($cx - 200) <= 2 && abs($cy - 150) <= 2}} 1
check center-objects-empty {.f center_objects {}} {}
check center-objects-bad [list .f center_objects "\{a"] "ERROR: bad object id: \{a"
check bbox-spot {llength [.f bbox -db -spot {state A}]} 4

# print writes files that the tools accept.
set dir [file join [pwd] morrant_pageview_[pid]]
file mkdir $dir
check print-eps [list .f print -postscript [file join $dir p.eps] -colormode color] "Printing 1 page(s) to file [file join $dir p.eps]"
check print-svg [list .f print -svg [file join $dir p.svg]] "Printing 1 page(s) to file [file join $dir p.svg]"
check print-printer {.f print} {ERROR: print: Can't use printer device '(unknown)'. no printer support on this platform; use -prnfile, -postscript or -svg}
check print-job {.f print -job bogus} {ERROR: bad option "-job bogus": must be page module}
if {[auto_execok gs] ne ""} {
    checkMatch gs-accepts [list exec gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox [file join $dir p.eps] 2>@1] {*%%BoundingBox: *}
}
file delete -force $dir

# Redraws after all of this leave the widget alive.
update
destroy .f
finish
