// The one table: "helpers.render".
const char *module = "helpers.render";
