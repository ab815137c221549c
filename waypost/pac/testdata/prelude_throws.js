// A prelude that compiles but throws while it runs.
throw new Error("prelude gave up");
