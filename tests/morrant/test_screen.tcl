# Pages on the screen: a screenshot of the widget after show has drawn pixels inside
# every state's box and nowhere a blank page; zooming redraws at the new size.
source [file join [file dirname [info script]] check.tcl]
if {[auto_execok import] eq ""} {
    puts stderr "import (ImageMagick) is not installed; nothing checked"
    exit 0
}

fsmwidget .f -width 400 -height 300 -borderwidth 0 -highlightthickness 0 -background white
pack .f
update
.f fsm new m
foreach s {IDLE RUN WAIT DONE} { .f load state $s }
.f load connection IDLE RUN
.f load connection RUN WAIT
.f load connection WAIT DONE
.f load connection DONE IDLE
.f show
.f fullscreen
update
after 200
update

set shot [file join [pwd] morrant_screen_[pid].png]
proc grab {} {
    global shot
    exec import -window [winfo id .f] $shot
    set img [image create photo -file $shot]
    file delete $shot
    return $img
}
# Pixels in the box (window units) that are not the white background.
proc inked {img box} {
    lassign $box x0 y0 x1 y1
    set w [image width $img]
    set h [image height $img]
    set n 0
    for {set y [expr {max($y0, 0)}]} {$y <= min($y1, $h - 1)} {incr y} {
        for {set x [expr {max($x0, 0)}]} {$x <= min($x1, $w - 1)} {incr x} {
            if {[$img get $x $y] ne {255 255 255}} { incr n }
        }
    }
    return $n
}

set img [grab]
check size {list [image width $img] [image height $img]} {400 300}
foreach s {IDLE RUN WAIT DONE} {
    check ink-$s {expr {[inked $img [.f bbox [list state $s]]] > 20}} 1
}
# Outside the page's frame the window stays white.
check margin {inked $img {0 0 2 2}} 0
image delete $img

# Zoomed in on one state, its box fills much of the window and is drawn there.
.f center -zoom_to {state RUN}
update
after 200
update
set img [grab]
set box [.f bbox {state RUN}]
check zoomed-box {expr {[lindex $box 2] - [lindex $box 0] > 150}} 1
check zoomed-ink {expr {[inked $img $box] > 100}} 1
image delete $img

destroy .f
finish
