/* The waveform expression grammar. Actions build the tree through the constructors of
   expr_parse_internal.h; the root is the last node built. Syntax errors report every
   token the failing state can shift, read from the parser tables. */

%define api.prefix {zvxexpr_}
%define api.value.type {union ExprTokenValue}
%define parse.error custom
%define lr.default-reduction consistent
/* Every conflict is a shift/reduce one that the language resolves by shifting: a
   leading minus takes the whole term, an element followed by indices indexes it, and
   a name followed by the dataset separator is a dataset prefix. */
%expect 19

%code requires {
#include "wavexpr/expr_scan.h"
}

%code {
#include <algorithm>
#include <vector>

#include "wavexpr/expr_literal.h"
#include "wavexpr/expr_parse.h"
#include "wavexpr/expr_parse_internal.h"
#include "wavexpr/expr_tree.h"

/* The stacks start small; deep nesting is refused well before they could take much
   memory. */
#define YYINITDEPTH 150
#define YYMAXDEPTH 50000

static int zvxexpr_lex() { return exprLex(&zvxexpr_lval); }
static void zvxexpr_error(const char*) { exprActTooDeep(); }
}

%token <r> REAL 257
%token <i> INTEGER 258
%token <s> IDENTIFIER 259 AT_IDENTIFIER 260 DATASET_IDENT 261 VHDL_BASED_VALUE 262
%token <s> VLOG_BASED_VALUE 263 CHAR_LITERAL 264 VLOG_SCALAR 265 TCLID 266 ESCAPEDID 267
%token VHDLPATH 268
%token <s> QUOTED_STRING 269
%token TRUE_TOK 270 FALSE_TOK 271
%token AND 272 NAND 273 OR 274 NOR 275 XOR 276 XNOR 277
%token SLL 278 SLA 279 SRL 280 SRA 281 ROR 282 ROL 283
%token NOT 284 DOT 285 SLASH 286 COL 287
%token LOR 288 LAND 289 LNOT 290 EQ 291 NE 292 CASE_EQ 293 CASE_NE 294 WILD_EQ 295
%token WILD_NE 296 LE 297 GE 298 CONCAT_OPEN 299 PLUS_COLON 300 MINUS_COLON 301
%token MOD 302 REM 303 TO 304 DOWNTO 305
%token KEYWORD_CAST_ENUM 306 KEYWORD_CONTEXT 307 KEYWORD_RANGE 308 KEYWORD_ASCENDING 309
%token KEYWORD_FLATTEN 310 KEYWORD_NOFLATTEN 311 KEYWORD_SORTWILDASCENDING 312
%token KEYWORD_REVERSE 313 KEYWORD_TICK_EVENT 314 KEYWORD_TICK_RISING 315
%token KEYWORD_TICK_FALLING 316 KEYWORD_TICK_HASX 317 KEYWORD_TICK_DELAYED 318

%type <node> expression logical chain relation shift_expr simple term factor primary
%type <node> name dataset_prefix path element index range literal
%type <list> indices items
%type <i> logic_op rel_op shift_op add_op mul_op attribute directive width_op context_mark

%destructor { exprFree($$); } <s>
%destructor { exprNodeFree($$, 0); } <node>
%destructor { exprListFree($$, 1, 0); } <list>

%start top

%%

/* The start symbol carries no value: the parsed tree outlives the parser's clean-up. */
top
    : expression                            { exprActAccept($1); }
    ;

expression
    : logical                               { $$ = $1; }
    | '{' logical '}'                       { $$ = $2; }
    | '#' INTEGER logical                   { $$ = exprActDelay($2, $3); }
    | '#' '-' INTEGER logical               { $$ = exprActDelay(-static_cast<int64_t>($3), $4); }
    | logical '?' logical ':' logical       { $$ = exprActCond($1, $3, $5); }
    ;

logical
    : relation                              { $$ = $1; }
    | chain                                 { $$ = $1; }
    ;

chain
    : relation logic_op relation            { $$ = exprActBinary($2, $1, $3); }
    | chain logic_op relation               { $$ = exprActBinary($2, $1, $3); }
    ;

logic_op
    : LAND                                  { $$ = EOP_LAND; }
    | LOR                                   { $$ = EOP_LOR; }
    ;

relation
    : shift_expr                            { $$ = $1; }
    | shift_expr rel_op shift_expr          { $$ = exprActBinary($2, $1, $3); }
    ;

rel_op
    : EQ                                    { $$ = EOP_EQ; }
    | CASE_EQ                               { $$ = EOP_CASE_EQ; }
    | WILD_EQ                               { $$ = EOP_WILD_EQ; }
    | NE                                    { $$ = EOP_NE; }
    | CASE_NE                               { $$ = EOP_CASE_NE; }
    | WILD_NE                               { $$ = EOP_WILD_NE; }
    | '<'                                   { $$ = EOP_LT; }
    | LE                                    { $$ = EOP_LE; }
    | '>'                                   { $$ = EOP_GT; }
    | GE                                    { $$ = EOP_GE; }
    ;

shift_expr
    : simple                                { $$ = $1; }
    | simple shift_op simple                { $$ = exprActBinary($2, $1, $3); }
    ;

shift_op
    : SLL                                   { $$ = EOP_SLL; }
    | SRL                                   { $$ = EOP_SRL; }
    | SLA                                   { $$ = EOP_SLA; }
    | SRA                                   { $$ = EOP_SRA; }
    | ROR                                   { $$ = EOP_ROR; }
    | ROL                                   { $$ = EOP_ROL; }
    ;

simple
    : term                                  { $$ = $1; }
    | '|' term                              { $$ = exprActUnary(EOP_OR_REDUCE, $2); }
    | '^' term                              { $$ = exprActUnary(EOP_XOR_REDUCE, $2); }
    | '&' term                              { $$ = exprActUnary(EOP_AND_REDUCE, $2); }
    | simple add_op term                    { $$ = $2 == EOP_CONCAT ? exprActConcat($1, $3)
                                                                    : exprActBinary($2, $1, $3); }
    ;

add_op
    : '+'                                   { $$ = EOP_ADD; }
    | '-'                                   { $$ = EOP_SUB; }
    | NAND                                  { $$ = EOP_NAND; }
    | AND                                   { $$ = EOP_AND; }
    | NOR                                   { $$ = EOP_NOR; }
    | OR                                    { $$ = EOP_OR; }
    | XNOR                                  { $$ = EOP_XNOR; }
    | XOR                                   { $$ = EOP_XOR; }
    | '&'                                   { $$ = EOP_CONCAT; }
    ;

term
    : factor                                { $$ = $1; }
    | term mul_op factor                    { $$ = exprActBinary($2, $1, $3); }
    ;

mul_op
    : '*'                                   { $$ = EOP_MUL; }
    | '/'                                   { $$ = EOP_DIV; }
    | MOD                                   { $$ = EOP_MOD; }
    | REM                                   { $$ = EOP_REM; }
    ;

factor
    : primary                               { $$ = $1; }
    | NOT primary                           { $$ = exprActUnary(EOP_NOT, $2); }
    | LNOT primary                          { $$ = exprActUnary(EOP_LNOT, $2); }
    ;

primary
    : literal                               { $$ = $1; }
    | name                                  { $$ = $1; }
    | '+' term                              { $$ = exprActUnary(EOP_PLUS, $2); }
    | '-' term                              { $$ = exprActUnary(EOP_NEG, $2); }
    | '@' name                              { $$ = exprActWrap(EN_EDGE, EXPR_EDGE_ANY, $2); }
    | '@' '(' IDENTIFIER name ')'           { $$ = exprActEdgeWord($3, $4); }
    | name attribute                        { $$ = exprActAttribute($2, $1); }
    | name KEYWORD_TICK_DELAYED '(' literal ')'
                                            { $$ = exprActDelayed($1, $4); }
    | name KEYWORD_TICK_DELAYED '(' literal ')' attribute
                                            { $$ = exprActAttribute($6, exprActDelayed($1, $4)); }
    | '(' IDENTIFIER ')' primary            { $$ = exprActCast($2, $4); }
    | '(' KEYWORD_CONTEXT name context_mark ')' primary
                                            { $$ = exprActContext($3, $4, $6); }
    | '(' KEYWORD_RANGE range ')' primary   { $$ = exprActPair(EN_CONCAT_RANGE, $3, $5); }
    | '(' KEYWORD_RANGE '(' range ')' ')' primary
                                            { $$ = exprActPair(EN_CONCAT_RANGE, $4, $7); }
    | '(' directive ')' primary             { $$ = exprActDirective($2, $4); }
    | '(' expression ')'                    { $$ = $2; }
    | '(' IDENTIFIER ')'                    { $$ = exprActPlainName($2); }
    | CONCAT_OPEN items '}'                 { $$ = exprActConcatItems($2); }
    ;

attribute
    : KEYWORD_TICK_EVENT                    { $$ = KEYWORD_TICK_EVENT; }
    | KEYWORD_TICK_RISING                   { $$ = KEYWORD_TICK_RISING; }
    | KEYWORD_TICK_FALLING                  { $$ = KEYWORD_TICK_FALLING; }
    | KEYWORD_TICK_HASX                     { $$ = KEYWORD_TICK_HASX; }
    ;

directive
    : KEYWORD_ASCENDING                     { $$ = KEYWORD_ASCENDING; }
    | KEYWORD_FLATTEN                       { $$ = KEYWORD_FLATTEN; }
    | KEYWORD_NOFLATTEN                     { $$ = KEYWORD_NOFLATTEN; }
    | KEYWORD_SORTWILDASCENDING             { $$ = KEYWORD_SORTWILDASCENDING; }
    | KEYWORD_REVERSE                       { $$ = KEYWORD_REVERSE; }
    | KEYWORD_CAST_ENUM                     { $$ = KEYWORD_CAST_ENUM; }
    ;

context_mark
    : %empty                                { $$ = exprActContextMark($<node>0); }
    ;

name
    : path                                  { $$ = exprActEndName($1); }
    | dataset_prefix path                   { $$ = exprActEndDatasetName($1, $2); }
    ;

dataset_prefix
    : DATASET_IDENT COL                     { $$ = exprActDataset($1); }
    | IDENTIFIER COL                        { $$ = exprActDataset($1); }
    ;

path
    : element                               { $$ = $1; }
    | SLASH root_mark element               { $$ = exprActPair(EN_ROOT_PATH, $3, nullptr); }
    | DOT element                           { $$ = exprActPair(EN_ROOT_PATH, $2, nullptr); }
    | path DOT element                      { $$ = exprActPair(EN_SELECTED, $1, $3); }
    | path SLASH element                    { $$ = exprActPair(EN_SELECTED, $1, $3); }
    | element '(' indices ')'               { $$ = exprActIndex(EN_INDEX, $1, $3); }
    | element '[' indices ']'               { $$ = exprActIndex(EN_INDEX_BRACKET, $1, $3); }
    | path '(' indices ')'                  { $$ = exprActIndex(EN_INDEX, $1, $3); }
    | path '[' indices ']'                  { $$ = exprActIndex(EN_INDEX_BRACKET, $1, $3); }
    ;

root_mark
    : %empty                                { exprActRootMark(); }
    ;

element
    : IDENTIFIER                            { $$ = exprActName($1, EXPR_NAME_IDENT); }
    | AT_IDENTIFIER                         { $$ = exprActName($1, EXPR_NAME_HANDLE); }
    | TCLID                                 { $$ = exprActName($1, EXPR_NAME_TCL); }
    | ESCAPEDID                             { $$ = exprActEscaped($1); }
    ;

indices
    : index                                 { $$ = exprActList(nullptr, $1); }
    | indices ',' index                     { $$ = exprActList($1, $3); }
    ;

index
    : simple                                { $$ = $1; }
    | range                                 { $$ = $1; }
    ;

range
    : term width_op term                    { $$ = exprActWidthRange($2, $1, $3); }
    | simple width_op simple                { $$ = exprActWidthRange($2, $1, $3); }
    | simple TO simple                      { $$ = exprActRange(1, $1, $3); }
    | simple DOWNTO simple                  { $$ = exprActRange(-1, $1, $3); }
    | simple COL simple                     { $$ = exprActRange(0, $1, $3); }
    | simple ':' simple                     { $$ = exprActRange(0, $1, $3); }
    ;

width_op
    : PLUS_COLON                            { $$ = EOP_PLUS; }
    | MINUS_COLON                           { $$ = EOP_NEG; }
    ;

items
    : simple                                { $$ = exprActList(nullptr, $1); }
    | INTEGER '{' simple '}'                { $$ = exprActList(nullptr, exprActRepeat($1, $3)); }
    | INTEGER '{' items '}'                 { $$ = exprActList(nullptr, exprActRepeatList($1, $3)); }
    | items ',' simple                      { $$ = exprActList($1, $3); }
    | items ',' INTEGER '{' simple '}'      { $$ = exprActList($1, exprActRepeat($3, $5)); }
    | items ',' INTEGER '{' items '}'       { $$ = exprActList($1, exprActRepeatList($3, $5)); }
    ;

literal
    : VLOG_SCALAR                           { $$ = exprCharConst($1); }
    | CHAR_LITERAL                          { $$ = exprCharConst($1); }
    | QUOTED_STRING                         { $$ = exprLiteralBits($1, EXPR_BITS_QUOTED); }
    | VHDL_BASED_VALUE                      { $$ = exprLiteralBits($1, EXPR_BITS_VHDL); }
    | VLOG_BASED_VALUE                      { $$ = exprLiteralBits($1, EXPR_BITS_VERILOG); }
    | INTEGER                               { $$ = exprActInteger($1); }
    | REAL                                  { $$ = exprActReal($1); }
    | TRUE_TOK                              { $$ = exprActBool(1); }
    | FALSE_TOK                             { $$ = exprActBool(0); }
    | INTEGER IDENTIFIER                    { $$ = exprTimeConst(static_cast<double>($1), $2); }
    | REAL IDENTIFIER                       { $$ = exprTimeConst($1, $2); }
    ;

%%

/* The tokens the failing state can shift, by their external numbers in increasing order. */
static int yyreport_syntax_error(const yypcontext_t* ctx) {
    std::vector<int> codes;
    const int state = *ctx->yyssp;
    const int base = yypact[state];
    if (!yypact_value_is_default(base)) {
        // external code of every symbol, from the translation table
        std::vector<int> external(YYNTOKENS, -1);
        for (int code = 0; code <= YYMAXUTOK; ++code) {
            const int sym = YYTRANSLATE(code);
            if (sym >= 0 && sym < YYNTOKENS && external[sym] < 0) external[sym] = code;
        }
        for (int sym = 0; sym < YYNTOKENS; ++sym) {
            if (sym == YYSYMBOL_YYerror || sym == YYSYMBOL_YYUNDEF) continue;
            const int at = base + sym;
            if (at < 0 || at > YYLAST || yycheck[at] != sym) continue;
            if (yytable[at] <= 0) continue;  /* reductions and errors are not shifts */
            if (external[sym] >= 0) codes.push_back(external[sym]);
        }
    }
    std::sort(codes.begin(), codes.end());
    exprActSyntaxError(codes.data(), static_cast<int>(codes.size()));
    return 0;
}

int exprParse() { return zvxexpr_parse(); }
