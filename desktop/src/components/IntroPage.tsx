export interface IntroSection {
  head: string;
  body: string;
}

export interface IntroPageProps {
  title: string;
  lead: string;
  sections: IntroSection[];
}

/** A static page that explains a feature; no controls, no data. */
export function IntroPage({ title, lead, sections }: IntroPageProps) {
  return (
    <section className="page intro-page">
      <header className="page-head">
        <div>
          <h1 className="page-title">{title}</h1>
          <p className="page-sub">{lead}</p>
        </div>
      </header>
      <div className="intro-sections">
        {sections.map((s) => (
          <section className="intro-section" key={s.head}>
            <h2 className="intro-head">{s.head}</h2>
            <p className="intro-body">{s.body}</p>
          </section>
        ))}
      </div>
    </section>
  );
}
