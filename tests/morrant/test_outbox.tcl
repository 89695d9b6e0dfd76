# Attributes and outboxes in a stock wish: attribute formats and outbox options, the
# label-hiding commands, outboxes drawn into an SVG export (frame in "outboxcolor4",
# text, close button, pointer), hiding and removing them.
source [file join [file dirname [info script]] check.tcl]
fsmwidget .f -width 400 -height 300
pack .f
update
.f fsm new m
foreach s {IDLE RUN DONE} { .f load state $s }
.f load connection IDLE RUN
.f load connection RUN DONE

# The attribute store.
check set {.f attribute -attr note {state RUN} busy} {}
check get {.f attribute -attr note {state RUN}} busy
check format {.f attribute -attr note -format (red) {state RUN} busier; .f attribute -print -attr note {state RUN}} {{attr note state RUN}}
check format-kept {.f attribute -attr note {state RUN} idle; .f search -long state RUN} {{state RUN -attr note idle}}
check bad-format {.f attribute -attr note -format (a=b) {state RUN} x} {ERROR: attribute note: bad format "(a=b)"}
check bad-colour {.f attribute -attr @color {state RUN} red} {ERROR: bad @color value "red"}
check missing {.f attribute -attr nothing {state RUN}} {ERROR: cannot find attr "nothing"}
check empty-outbox {.f attribute -attr outbox {state RUN} {}} {ERROR: empty outbox text not allowed}
check hide-label {.f hide_attr -attr @cond {connection IDLE RUN}; .f is_hidden_attr -attr @cond {connection IDLE RUN}} 1
check show-label {.f show_attr -attr @cond -allConn; .f is_hidden_attr -attr @cond {connection IDLE RUN}} 0
check label-misuse {.f hide_attr -attr @cond {state RUN}} {Only @count state supported for states}
check before-show {.f hide_unhide_outbox -hide {state RUN}} {ERROR: hide_unhide_cob requires a generated page}

# Two outboxes: one on a state (background colour 4), one on a connection.
check state-outbox {.f attribute -attr outbox -bgcolor 4 -textcolor 1 {state RUN} "running fine"} {}
check again {.f attribute -attr outbox -bgcolor 4 {state RUN} "running fine"; .f attribute -print -attr outbox} {{attr outbox state RUN}}
.f load connection RUN DONE -textcolor 3 -attr outbox "to done"
.f show
.f fullfit
update

set dir [file join [pwd] morrant_outbox_[pid]]
file mkdir $dir
proc svg {name} {
    global dir
    set file [file join $dir $name]
    .f print -svg $file -colormode color
    set fh [open $file]; set text [read $fh]; close $fh
    return $text
}
set text [svg all.svg]
check svg-state-text {string match {*>running fine<*} $text} 1
check svg-conn-text {string match {*>to done<*} $text} 1
# The frame and the close button in the border colour, the state's background colour 4
# (also #0000ff by default) and the connection's background colour 0.
check svg-border {regexp {<rect[^>]*fill:rgb\(0\.00%,0\.00%,99\.61%\)} $text} 1
check svg-background {regexp {<rect[^>]*fill:rgb\(54\.30%,26\.95%,7\.42%\)} $text} 1
check svg-pointer {regexp {<polygon[^>]*fill:rgb\(54\.30%,26\.95%,7\.42%\)} $text} 1
check svg-close {regexp {<path d="M [-0-9.]+,[-0-9.]+( [-0-9.]+,[-0-9.]+){4}"[^>]*stroke:rgb\(0\.00%,0\.00%,99\.61%\)} $text} 1

check ishidden {.f hide_unhide_outbox -ishidden {state RUN}} 0
check hide {.f hide_unhide_outbox -hide {state RUN}; .f hide_unhide_outbox -ishidden {state RUN}} 1
set text [svg hidden.svg]
check svg-hidden {string match {*>running fine<*} $text} 0
check svg-other-stays {string match {*>to done<*} $text} 1
check no-outbox {.f hide_unhide_outbox -hide {state IDLE}} {Outbox not found for object state IDLE}
check unknown {.f hide_unhide_outbox -hide {state NOPE}} {ERROR: state NOPE not found.}
.f hide_unhide_outbox -unhideall

# Removing by background colour: only the state's outbox has colour 4.
check remove-colour {.f removeoutbox -all -color 4; .f attribute -print -attr outbox} {{attr outbox connection RUN DONE}}
set text [svg removed.svg]
check svg-removed {string match {*>running fine<*} $text} 0
check remove-rest {.f removeoutbox -allNet; .f attribute -print -attr outbox} {}
file delete -force $dir

destroy .f
finish
